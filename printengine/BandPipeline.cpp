/*
 * Moves the bands of a job from stage to stage. Fetched bands wait in a queue; the other stages
 * share a set of slots, where Claim marks a slot Busy for one worker and MarkRendered, ChannelDone
 * and Free pass it on and wake the next stage. Within halftoning each channel advances through the
 * bands at its own pace. m_lock guards slots and channels, m_fetchMutex the queue and its count,
 * and no method here takes both at once.
 */
#include "printengine/BandPipeline.h"

#include <algorithm>
#include <utility>

#include "imageio/RasterImage.h"

namespace {

std::size_t Index(PipelineStage stage) {
    return static_cast<std::size_t>(stage);
}

}  // namespace

// Wipes slots even when they are Busy, so no worker may still be running.
void CBandPipeline::Reset(int inUse) {
    {
        std::lock_guard lock(m_lock);
        for (BandSlot& s : m_slots) {
            s = BandSlot{};
        }
        m_inUse = std::clamp(inUse, 1, kSlots);
        m_channelBand.fill(0);
        m_channelBusy.fill(false);
    }
    {
        std::lock_guard lock(m_fetchMutex);
        m_fetched.clear();
        m_fetchedRendered = 0;
    }
    // A signal left from an earlier run would wake a stage that has no work yet.
    for (orv::AutoResetEvent& e : m_wake) {
        e.Reset();
    }
}

// Picks the lowest band in the wanted state: with bands 5 and 3 both Rendered, the slot of band 3
// goes first. Finding and marking under one lock keeps two workers from getting the same slot.
// Gives -1 when there is none.
int CBandPipeline::Claim(SlotState from) {
    std::lock_guard lock(m_lock);
    int best = -1;
    for (int i = 0; i < m_inUse; ++i) {
        const BandSlot& s = m_slots[static_cast<std::size_t>(i)];
        if (s.state == from &&
            (best < 0 || s.band < m_slots[static_cast<std::size_t>(best)].band)) {
            best = i;
        }
    }
    if (best >= 0) {
        m_slots[static_cast<std::size_t>(best)].state = SlotState::Busy;
    }
    return best;
}

void CBandPipeline::MarkRendered(int slot, int rows, int band) {
    {
        std::lock_guard lock(m_lock);
        BandSlot& s = Slot(slot);
        s.state = SlotState::Rendered;
        s.rows = rows;
        s.band = band;
    }
    Wake(PipelineStage::Halftone);
}

// The slot must be Busy, or OpenSlotOfBand will not find it. Only idle channels whose next band is
// this one are started; a busy channel comes to it later through NextBandOf. start runs with
// m_lock held, so a slow one holds up all slot work.
void CBandPipeline::OpenToChannels(int slot, int channels,
                                   const std::function<void(int channel)>& start) {
    std::lock_guard lock(m_lock);
    BandSlot& s = Slot(slot);
    s.channelsLeft = channels;
    for (int c = 0; c < channels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        if (!m_channelBusy[i] && m_channelBand[i] == s.band) {
            m_channelBusy[i] = true;
            start(c);
        }
    }
}

int CBandPipeline::OpenSlotOfBand(int band) const {
    for (int i = 0; i < m_inUse; ++i) {
        const BandSlot& s = m_slots[static_cast<std::size_t>(i)];
        if (s.state == SlotState::Busy && s.band == band && s.channelsLeft > 0) {
            return i;
        }
    }
    return -1;
}

int CBandPipeline::NextBandOf(int channel, bool stopped) {
    const auto c = static_cast<std::size_t>(channel);
    std::lock_guard lock(m_lock);
    const int slot = stopped ? -1 : OpenSlotOfBand(m_channelBand[c]);
    // The busy flag falls under the same lock as the search. Otherwise a band opened between the
    // two would see the channel as busy, not start it, and be left waiting.
    if (slot < 0) {
        m_channelBusy[c] = false;
    }
    return slot;
}

bool CBandPipeline::ChannelDone(int channel, int slot) {
    bool bandDone = false;
    {
        std::lock_guard lock(m_lock);
        BandSlot& s = Slot(slot);
        // A channel moves on by exactly one, starting from 0 after Reset, so bands must be
        // numbered from 0 without gaps.
        ++m_channelBand[static_cast<std::size_t>(channel)];
        // Channels may finish a band in any order; the one that brings the count to 0 hands the
        // slot to output.
        bandDone = --s.channelsLeft == 0;
        if (bandDone) {
            s.state = SlotState::Halftoned;
        }
    }
    if (bandDone) {
        Wake(PipelineStage::Output);
    }
    return bandDone;
}

// Leaves m_channelBand as it is, so the band broken off remains the channel's next one.
void CBandPipeline::ChannelStopped(int channel) {
    std::lock_guard lock(m_lock);
    m_channelBusy[static_cast<std::size_t>(channel)] = false;
}

void CBandPipeline::Free(int slot) {
    {
        std::lock_guard lock(m_lock);
        BandSlot& s = Slot(slot);
        s.state = SlotState::Free;
        s.rows = 0;
        s.band = 0;
        s.firstColumn = BandSlot::kEmptyColumn;
        s.lastColumn = 0;
        s.hasContent = false;
    }
    Wake(PipelineStage::Prepare);
}

bool CBandPipeline::WaitForFetchRoom(const std::function<bool()>& stopped) {
    std::unique_lock lock(m_fetchMutex);
    // Room is checked here and not in PushFetched, so the limit holds for a single fetching
    // thread. The wait is cut into spells of kWait so that stopped is asked again even without a
    // notification.
    while (m_fetched.size() >= kFetchAhead) {
        if (stopped()) {
            return false;
        }
        m_fetchChanged.wait_for(lock, kWait);
    }
    return true;
}

void CBandPipeline::PushFetched(FetchedBand band) {
    {
        std::lock_guard lock(m_fetchMutex);
        m_fetched.push_back(std::move(band));
    }
    m_fetchChanged.notify_all();
}

std::optional<FetchedBand> CBandPipeline::TakeFetched(const std::function<bool()>& stopped) {
    std::unique_lock lock(m_fetchMutex);
    // The queue is looked at before stopped, so bands already fetched are still handed out after a
    // stop.
    while (m_fetched.empty()) {
        if (stopped()) {
            return std::nullopt;
        }
        m_fetchChanged.wait_for(lock, kWait);
    }
    FetchedBand band = std::move(m_fetched.front());
    m_fetched.pop_front();
    lock.unlock();
    // Waiters for room, for a band and for the rendered count share this condition, so all are
    // woken and each tests its own.
    m_fetchChanged.notify_all();
    return band;
}

void CBandPipeline::CountFetchedRendered() {
    {
        std::lock_guard lock(m_fetchMutex);
        ++m_fetchedRendered;
    }
    m_fetchChanged.notify_all();
}

// The count runs on from Reset and waiting does not use it up, so bands is a total, not a number
// of further bands.
bool CBandPipeline::WaitForFetchedRendered(int bands, const std::function<bool()>& stopped) {
    std::unique_lock lock(m_fetchMutex);
    while (m_fetchedRendered < bands) {
        if (stopped()) {
            return false;
        }
        m_fetchChanged.wait_for(lock, kWait);
    }
    return true;
}

void CBandPipeline::Wake(PipelineStage stage) {
    // The fetch side waits on the condition variable and not on an event of its own.
    if (stage == PipelineStage::Fetch) {
        m_fetchChanged.notify_all();
        return;
    }
    m_wake[Index(stage)].Set();
}

void CBandPipeline::WakeAll() {
    for (orv::AutoResetEvent& e : m_wake) {
        e.Set();
    }
    m_fetchChanged.notify_all();
}

// The wait is bounded by kWait, so a return does not prove there is work: the caller has to look
// again.
void CBandPipeline::Wait(PipelineStage stage) {
    m_wake[Index(stage)].WaitFor(kWait);
}
