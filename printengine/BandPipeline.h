#pragma once
// The band pipeline of a print. The job is cut into bands of rows, and each
// band passes the stages in order, in one of a few slots of band buffers:
//
//   Fetch     reads the source rectangles of the next band, a band ahead of
//             Prepare, and hands them over in the fetch queue
//   Prepare   renders a fetched band into a slot      Free -> Busy -> Rendered
//   Halftone  opens a rendered band to the channels'  Rendered -> Busy
//             diffusion chains; the last channel to   Busy -> Halftoned
//             finish it hands it on
//   Output    hands a halftoned band's rows to the    Halftoned -> Busy -> Free
//             printer and zeroes the slot
//   Begin     begins the printer's job once the first band is rendered
//
// Each stage claims, of the slots in the state it takes, the one of the
// lowest band, so bands leave in the order they came. The slot states, the
// bands they hold and the chains' progress are kept under the pipeline's own
// lock; a slot's buffers belong to the stage that holds the slot Busy, and
// the content record it fills is read by the next stage after the hand-off.
// The print engine runs the stages; this type keeps their hand-offs.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/WinTypes.h"
#include "platform/ZeroedMemory.h"
#include "printengine/BandRender.h"
#include "printengine/JobGeometry.h"
#include "printengine/PaperWhite.h"

// Where a slot is in the pipeline.
enum class SlotState {
    Free,       // no band: Prepare may take it
    Rendered,   // a band rendered, waiting for the diffusion
    Halftoned,  // a band holding its dots, waiting for the output
    Busy,       // held by a stage, which alone touches its buffers
};

// The stages; each runs on a worker of its own.
enum class PipelineStage { Fetch, Prepare, Halftone, Output, Begin };
inline constexpr int kPipelineStages = 5;

// One slot of band buffers and the record of the band it holds.
struct BandSlot {
    static constexpr int kEmptyColumn = 8000000;

    SlotState state = SlotState::Free;
    int rows = 0;
    int band = 0;
    bool hasContent = false;
    int firstColumn = kEmptyColumn;
    int lastColumn = 0;
    // Zeroed by the system when allocated: the pages are first touched by
    // the workers that render into them, not all at once by the job's start.
    orv::ZeroedArray<std::uint16_t> values;
    std::array<std::uint16_t*, orv::kMaxPrintChannels> pointers{};
    // The rows' RIP form (channel after channel, rows in order), packed
    // once the band is halftoned, when a printer still reads the values;
    // empty otherwise.
    std::vector<BYTE> rip;
    // Channels of the band still being diffused (while Busy in Halftone).
    int channelsLeft = 0;
    // Where the band's blocks and frames put ink; dots elsewhere go.
    orv::CPaperWhite paper;
};

class CBandPipeline {
public:
    static constexpr int kSlots = 3;
    // Bands read and waiting for Prepare. One is enough for the next band's
    // pictures to be read while this one renders; more would hold more
    // memory, and a band read long before its rendering has left the cache
    // by then.
    static constexpr std::size_t kFetchAhead = 1;
    // The longest a stage waits for a hand-off before it looks again (at a
    // stop, for one).
    static constexpr std::chrono::milliseconds kWait{200};

    // Empties every slot (its buffers go) and the fetch queue; the job uses
    // the first `inUse` slots (1 .. kSlots), every chain starts at band 0.
    void Reset(int inUse);
    int SlotsInUse() const { return m_inUse; }
    BandSlot& Slot(int index) { return m_slots[static_cast<std::size_t>(index)]; }

    // Of the slots in use in state `from`, the one of the lowest band (the
    // first of equals) becomes Busy; -1 when there is none.
    int Claim(SlotState from);

    // Prepare's hand-off: the Busy slot holds `rows` rows of band `band`
    // and becomes Rendered; Halftone is woken.
    void MarkRendered(int slot, int rows, int band);
    // Halftone opens the band of a slot it claimed to `channels` chains:
    // start(channel) is called, under the lock, for each chain that is idle
    // and at that band, and the chain counts as running.
    void OpenToChannels(int slot, int channels, const std::function<void(int channel)>& start);
    // The slot of the band the chain diffuses next while it is open; -1
    // when it is not open yet or the job stops, and the chain is idle then.
    int NextBandOf(int channel, bool stopped);
    // The chain is done with the band in `slot` and goes on to the next; true
    // when it was the band's last channel: the slot is then Halftoned and
    // Output is woken.
    bool ChannelDone(int channel, int slot);
    // A chain that failed counts as idle.
    void ChannelStopped(int channel);
    // Output's end: the slot is Free again, its record empty, and Prepare is woken.
    void Free(int slot);

    // The fetch queue, Fetch to Prepare. stopped() ends a wait (false).
    bool WaitForFetchRoom(const std::function<bool()>& stopped);
    void PushFetched(FetchedBand band);
    std::optional<FetchedBand> TakeFetched(const std::function<bool()>& stopped);
    // Prepare rendered a fetched band.
    void CountFetchedRendered();
    // Waits until `bands` fetched bands are rendered.
    bool WaitForFetchedRendered(int bands, const std::function<bool()>& stopped);

    // Wakes a stage waiting for a hand-off (a stop, or the printer's job begun).
    void Wake(PipelineStage stage);
    void WakeAll();
    // Waits for a hand-off to the stage, at most kWait: every wait is
    // retried, so a missed wake-up costs no more than that.
    void Wait(PipelineStage stage);

private:
    // Under m_lock.
    int OpenSlotOfBand(int band) const;

    // The slot states, row counts and bands, the content reset and the
    // chains' progress.
    mutable std::mutex m_lock;
    std::array<BandSlot, kSlots> m_slots;
    int m_inUse = kSlots;
    // Per chain: the next band it diffuses, and whether a task runs it.
    std::array<int, orv::kMaxPrintChannels> m_channelBand{};
    std::array<bool, orv::kMaxPrintChannels> m_channelBusy{};
    std::array<orv::AutoResetEvent, kPipelineStages> m_wake;
    // Bands fetched and not yet rendered, in order, and the count of
    // fetched bands rendered so far; under m_fetchMutex.
    std::mutex m_fetchMutex;
    std::condition_variable m_fetchChanged;
    std::deque<FetchedBand> m_fetched;
    int m_fetchedRendered = 0;
};
