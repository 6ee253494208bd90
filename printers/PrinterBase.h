#pragma once
// The abstract printer every output path writes to: identity and resolution
// from the profile, ink channels, the dot-size description for the halftoning,
// the ink counter, the optional RIP-file output, the row packing, and a ring
// buffer drained by a writer thread so a slow port does not stall the producer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Context.h"
#include "platform/Errors.h"
#include "platform/WinTypes.h"
#include "platform/ZeroedMemory.h"
#include "printers/InkCounter.h"
#include "printers/RipChunkSink.h"

namespace orv {
class PluginLibrary;
}

struct PrinterOpenInfo {
    std::string printerName;
    std::string portName;
    int channels = 0;
    int maxWidth = 0;   // dots
    int maxLength = 0;  // rows
};

// One row of one channel: dot count, row number from the top of the media,
// printer channel and partner channel (-1 when none).
struct LineDescriptor {
    int dots = 0;
    int row = 0;
    BYTE channel = 0;
    int partner = -1;
};

struct PrinterJobRecord {
    int verRes = 0;
    int horRes = 0;
    int topOffset = 0;   // first row of the job; rows above carry nothing
    int leftOffset = 0;  // blank dots at the start of every row (a multiple of 8)
    int rows = 0;        // from the top of the media, the top offset included
    int width = 0;       // dots from the left edge, the left offset included
    int modelInt[2] = {0, 0};
    BYTE modelByte[4] = {0, 0, 0, 0};
    int rawLine = 0;      // nonzero: rows arrive already packed
    int compression = 0;  // 2: run-length packing of output rows
};

// The model's shared defaults: all objects of one model see the same table,
// and reading the profile overwrites its entries for the rest of the run.
struct PrinterInkTable {
    std::vector<std::string> names;
    std::vector<int> used;
    int textInk = 0;
};

// Guards g_printerBusy's changes and each printer's holding mark. Never held
// while waiting or showing a message; readers may test g_printerBusy without it.
extern std::mutex g_printerLock;
extern std::atomic<int> g_printerBusy;

class CPrinterBase {
public:
    static constexpr int kMaxChannels = 10;
    static constexpr int kDefaultRingSize = 5242880;
    static constexpr int kWriterPiece = 4096;

    using WaitFunction = std::function<void(std::chrono::milliseconds)>;

    // The printer takes its settings, prompts and message sink from the
    // context (the default one unless the print engine gives its own); the
    // context must outlive the printer.
    explicit CPrinterBase(orv::Context& context = orv::Context::Default());
    virtual ~CPrinterBase();

    orv::Context& Services() const { return m_context; }
    CPrinterBase(const CPrinterBase&) = delete;
    CPrinterBase& operator=(const CPrinterBase&) = delete;

    virtual void Open(const PrinterOpenInfo& info, int width, int ringSize);
    virtual void Close();
    virtual void BeginJob(int rows, int width, int topOffset, int leftOffset) = 0;
    virtual void PrepareJob(const PrinterJobRecord& record);
    virtual void SendChannelLine(const LineDescriptor& line, const BYTE* data) = 0;
    // The row entry: 16-bit dot values (one per dot) or, in raw-line mode, the
    // packed bytes of a RIP file row (bits per dot x dot count bytes).
    void WriteLine(const LineDescriptor& line, const void* values);
    // The same row with its RIP form packed already (PackRipValues), which
    // the RIP copy takes as it stands.
    void WriteLine(const LineDescriptor& line, const void* values, std::span<const BYTE> ripRow);
    // The RIP file's form of a row of dot values, as WriteLine's RIP copy
    // packs it, into RipRowBytes(dots) bytes of out. It reads only the
    // printer's fixed geometry, so the print engine's pool tasks call it on their own
    // rows at the same time; 0 when rows of this printer cannot be packed
    // ahead (more than 2 bits per dot).
    virtual std::size_t PackRipValues(const std::uint16_t* values, int dots, BYTE* out) const;
    std::size_t RipRowBytes(int dots) const;
    virtual void EndJob();
    virtual void Abort();
    virtual void SetCopies(int copies, int blockHeight);
    virtual int LockPrinter();
    virtual void UnlockPrinter();
    virtual void FormatResolution(std::string& out);
    virtual int UpdateResolution();
    virtual int CountLineInk(const LineDescriptor& line, const BYTE* data);
    virtual void SetInkParams(const int* inkIds, int count, const double volumes[3]);
    virtual int PackBitsLine(const BYTE* src, int length);
    // Packs a row (left offset included) into the packed line as a RIP file
    // keeps it: what a later print of the file hands back in raw-line mode.
    virtual int PackRipLine(const BYTE* src, int length);
    virtual int RunLengthPack(int length);
    virtual void WriteRaw(const BYTE* data, int length) = 0;

    void LoadInkSettings();
    void AllocBuffers(int width, int ringSize);
    void Reopen();
    void Flush();
    void MakeJobRecord(PrinterJobRecord& out, int rows, int width, int topOffset, int leftOffset);
    void WriteData(const BYTE* data, int length);
    [[noreturn]] void ThrowUnsupported();
    void SetOutputMode(int ripFile, int realOutput);
    // Appends every row to the sink (an open RIP file) from now on; the printer owns it.
    void StartRipFileOutput(std::unique_ptr<IRipChunkSink> sink);
    // Ends the RIP-file output (EndJob does it too): the file is kept when
    // every row arrived, else removed. Throws the failure when a complete
    // file could not be written; the file that was at the path then stays.
    void CloseRipFileOutput();
    void SetRawLineMode(int raw);
    void WriteDoubleChannel(const LineDescriptor& line, const BYTE* row);

    // Why the printer's library did not load; nothing for printers without
    // one, or whose library loaded.
    virtual std::optional<orv::Error> LoadProblem() const { return std::nullopt; }
    // Sends the even row a twinned channel still holds when the job ended on it.
    void SendPendingTwinRows();

    // State read by producers and dialogs.
    const std::string& Name() const { return m_printerName; }
    const std::string& PortName() const { return m_portName; }
    // Where the printed rows go, for the user to read (the port by default).
    virtual std::string Destination() const { return m_portName; }
    int ChannelCount() const { return m_channels; }
    int MaxWidth() const { return m_maxWidth; }
    int MaxLength() const { return m_maxLength; }
    int BitsPerDot() const { return m_bitsPerDot; }
    int VariableDot() const { return m_variableDot; }
    int SecondSelector() const { return m_secondSelector; }
    const std::vector<int>& DotLevels() const { return m_dotLevels; }
    const std::vector<std::uint16_t>& DotCodes() const { return m_dotCodes; }
    int HorResolution() const { return m_horRes; }
    int VerResolution() const { return m_verRes; }
    double HorResolutionReal() const { return m_horResReal; }
    double VerResolutionReal() const { return m_verResReal; }
    const std::string& ResolutionText() const { return m_resolutionText; }
    int Compression() const { return m_compression; }
    int TextColorInk() const { return m_textColorInk; }
    std::string InkName(int channel) const;
    int InkUsed(int channel) const;
    // The ink table as the operator edits it before a card print; channels
    // outside the table are ignored.
    void SetInkName(int channel, const std::string& name);
    void SetInkUsed(int channel, int used);
    void SetTextColorInk(int channel) { m_textColorInk = channel; }
    const PrinterJobRecord& JobRecord() const { return m_job; }
    int HalvedPass() const { return m_halvedPass; }
    CInkCounter& InkCounter() { return m_inkCounter; }
    int Copies() const { return m_copies; }

    int IsActive() const { return m_active.load(); }
    // Raises the error of a printer that is not active: "DLL  load error!",
    // with why its library did not load where that is known.
    [[noreturn]] void ThrowNotActive() const;
    int GetStopFlag() const { return m_stop.load(); }
    void SetStopFlag(int stop) { m_stop = stop; }
    int AbortIncomplete() const { return m_abortIncomplete; }
    int AllChannelsTwinned() const { return m_allTwinned; }
    int TwinnedInk() const { return m_twinnedInk; }
    void SetTwinFlags(int allChannelsTwinned, int twinnedInk) {
        m_allTwinned = allChannelsTwinned;
        m_twinnedInk = twinnedInk;
    }
    int RipFileOutput() const { return m_ripFileOutput; }
    int RealOutput() const { return m_realOutput; }
    bool HoldsPrinter() const { return m_holdsPrinter; }

    // A failure on the writer thread or in the library, recorded for the
    // producing thread to report; taking it clears it.
    std::optional<std::string> TakeRecordedError();

    // Replaces the sleeps of timed retries (tests count them instead).
    void SetWaitFunction(WaitFunction wait) { m_wait = std::move(wait); }

    // The packed line and the run-length output of the last packing.
    std::span<const BYTE> PackedLine() const { return m_packedLine; }
    std::span<const BYTE> RunLengthOutput() const { return m_runLength; }

    int m_iBlockHeight = 0;
    int m_iBlockDistance = 0;

protected:
    orv::Context& m_context;
    // Shows a message through the printer's context without waiting for the
    // user: printers run on the print thread, and the GUI shows it on its own.
    void ReportMessage(const std::string& text) const;
    // Tells at once of a printer library refused for where it lies: the
    // printer stays inactive, and what fails later would not say why.
    void ReportRefusedLibrary(const orv::PluginLibrary& library) const;
    void SetInkTable(PrinterInkTable* table) { m_inkTable = table; }
    void RecordError(std::string text);
    void Wait(std::chrono::milliseconds ms);
    // Ends the writer thread after the ring drained; every model's destructor
    // calls it first, since the thread calls back into the model.
    void StopWriter();
    void FreeBuffers();
    // On the writer thread, inside WriteRaw: true when more queued bytes
    // follow the piece being written at once (a port may hold them back
    // briefly to send them together; the last piece of a burst is never held).
    bool MoreQueued() const { return m_moreQueued; }
    BYTE* PackedLineBuffer() { return m_packedLine.data(); }
    BYTE* RunLengthBuffer() { return m_runLength.data(); }
    std::size_t PackedLineCapacity() const { return m_packedLine.size(); }

    std::string m_printerName;
    std::string m_portName;
    int m_channels = 0;
    int m_maxWidth = 0;
    int m_maxLength = 0;
    int m_compression = 1;
    int m_horRes = 360;
    int m_verRes = 360;
    double m_horResReal = 0;
    double m_verResReal = 0;
    std::string m_resolutionText;
    int m_textColorInk = 0;
    PrinterInkTable* m_inkTable = nullptr;

    int m_bitsPerDot = 1;
    int m_variableDot = 0;
    int m_secondSelector = 1;
    std::vector<int> m_dotLevels{1280, 1280, 1280};
    std::vector<std::uint16_t> m_dotCodes{0x0100, 0x0001, 0x0101};

    std::atomic<int> m_active{1};
    std::atomic<int> m_stop{0};
    int m_abortIncomplete = 0;
    int m_copies = 0;
    int m_currentRow = 0;
    int m_allTwinned = 0;
    int m_twinnedInk = 0;
    int m_halvedPass = 0;
    int m_ripFileOutput = 0;
    int m_realOutput = 1;
    bool m_holdsPrinter = false;
    PrinterJobRecord m_job;
    CInkCounter m_inkCounter;
    std::unique_ptr<IRipChunkSink> m_ripFile;

private:
    void WriterLoop();
    void QueuePiece(const BYTE* data, std::size_t n);

    // Ring: positions have one owner each; m_free is shared under m_ringMutex.
    orv::ZeroedBuffer<BYTE> m_ring;
    std::size_t m_readPos = 0;
    std::size_t m_writePos = 0;
    std::size_t m_free = 0;
    std::mutex m_ringMutex;
    std::condition_variable m_dataReady;
    std::condition_variable m_spaceFreed;
    bool m_endFlag = false;
    bool m_writerGone = true;
    bool m_moreQueued = false;  // the writer thread's own
    std::thread m_writer;

    int m_allocWidth = 0;
    std::vector<BYTE> m_packedLine;
    std::vector<BYTE> m_runLength;
    std::vector<BYTE> m_lineCopy;
    std::vector<BYTE> m_twoHead;
    struct TwinRow {
        std::vector<BYTE> data;
        bool pending = false;
        LineDescriptor line;
    };
    std::vector<TwinRow> m_channelRows;

    std::mutex m_errorMutex;
    std::optional<std::string> m_recordedError;
    WaitFunction m_wait;
};

// A failure raised by the printer code: the system's error value, either a
// plain text of the printer code ("unsupport Printer", "Connect Failed"...)
// or a string-table id with its arguments.
class PrinterTextError : public orv::ErrorAs<std::runtime_error> {
public:
    explicit PrinterTextError(const std::string& text)
        : orv::ErrorAs<std::runtime_error>(orv::Error(kPlainText, {orv::ErrorArg(text)})) {}
    explicit PrinterTextError(const char* text) : PrinterTextError(std::string(text)) {}
    PrinterTextError(int id, std::vector<orv::ErrorArg> args, orv::ErrorCause cause = {})
        : orv::ErrorAs<std::runtime_error>(id, std::move(args), std::move(cause)) {}
};

// Raised when a row is longer than the job is wide.
constexpr int kIdsRowTooLong = 61200;
// Raised when the writer thread cannot be started.
constexpr int kIdsOutputStartFailed = 61201;
// Raised when a job's rows, width, offsets or resolution do not fit the fields
// of a printer's commands.
constexpr int kIdsJobTooLarge = 61203;
// Raised when a printer has no command for the job's resolution pair.
constexpr int kIdsResolutionNotSupported = 61204;
