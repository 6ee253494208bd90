/*
 * Carries rows of dot values to a printer model and, when asked, to a RIP file. After Open and
 * PrepareJob, WriteLine checks each row, brings it to byte form, splits or pairs it for partner
 * channels and hands it to the model's SendChannelLine. Bytes given to WriteData enter a ring that
 * a writer thread empties through WriteRaw. One producer thread and that writer share the free
 * count and end flags under a mutex, while each keeps its own position. Writer failures are
 * recorded for the producer to collect. A process-wide busy mark lets one printer at a time hold
 * the output.
 */
#include "printers/PrinterBase.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "platform/CLocale.h"
#include "platform/CrashReporter.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/PluginLibrary.h"
#include "platform/Profile.h"
#include "printers/PrinterSetupHold.h"
#include "printers/RowPacking.h"

std::mutex g_printerLock;
// Nonzero while some printer object holds the output; that object's own m_holdsPrinter tells which
// one may clear it.
std::atomic<int> g_printerBusy{0};

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char above 127 can be,
               // hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// The order matters: the printer name is read first because it names the profile section of all
// the later keys. A missing vertical resolution falls back to the horizontal one, and a
// Compression of 1, also the default, becomes mode 2 (run-length), while any other value becomes
// 1.
CPrinterBase::CPrinterBase(orv::Context& context) : m_context(context) {
    const auto profile = m_context.Profile();
    m_printerName = profile->GetProfileString("DigitalPrinter", "PrinterName");
    m_portName = profile->GetProfileString(m_printerName, "PrinterPortName");
    m_compression = profile->GetProfileInt(m_printerName, "Compression", 1) == 1 ? 2 : 1;
    m_horRes = profile->GetProfileInt(m_printerName, "HorResolution", 360);
    m_verRes = profile->GetProfileInt(m_printerName, "VerResolution", m_horRes);
    m_wait = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
}

CPrinterBase::~CPrinterBase() {
    StopWriter();
    if (m_ripFile) {
        // Nobody is left to tell; a job that wants to know closes it first.
        (void)m_ripFile->CloseWrite();
    }
    // A printer dropped without Close (a job that failed on the way) must not
    // keep every later job away; only the base release is safe here.
    CPrinterBase::UnlockPrinter();
}

// Without an ink table, or for a channel outside it, the answer is an empty name.
std::string CPrinterBase::InkName(int channel) const {
    if (m_inkTable == nullptr || channel < 0 ||
        channel >= static_cast<int>(m_inkTable->names.size())) {
        return {};
    }
    return m_inkTable->names[static_cast<std::size_t>(channel)];
}

int CPrinterBase::InkUsed(int channel) const {
    if (m_inkTable == nullptr || channel < 0 ||
        channel >= static_cast<int>(m_inkTable->used.size())) {
        return 0;
    }
    return m_inkTable->used[static_cast<std::size_t>(channel)];
}

void CPrinterBase::SetInkName(int channel, const std::string& name) {
    if (m_inkTable != nullptr && channel >= 0 &&
        channel < static_cast<int>(m_inkTable->names.size())) {
        m_inkTable->names[static_cast<std::size_t>(channel)] = name;
    }
}

void CPrinterBase::SetInkUsed(int channel, int used) {
    if (m_inkTable != nullptr && channel >= 0 &&
        channel < static_cast<int>(m_inkTable->used.size())) {
        m_inkTable->used[static_cast<std::size_t>(channel)] = used;
    }
}

// Each current table entry serves as the default for its own key (InkName0, InkUsed0 and so on),
// so a key absent from the profile leaves the entry as it was. The table is shared by the model's
// objects, so they see the loaded values too. Channels beyond m_channels are not read.
void CPrinterBase::LoadInkSettings() {
    if (m_inkTable == nullptr) {
        return;
    }
    const auto profile = m_context.Profile();
    m_textColorInk = profile->GetProfileInt(m_printerName, "TextColorInkNo", m_inkTable->textInk);
    const int n = std::min<int>(m_channels, static_cast<int>(m_inkTable->names.size()));
    for (int i = 0; i < n; ++i) {
        auto& name = m_inkTable->names[static_cast<std::size_t>(i)];
        name = profile->GetProfileString(m_printerName, orv::FormatC("InkName%d", i), name);
        auto& used = m_inkTable->used[static_cast<std::size_t>(i)];
        used = profile->GetProfileInt(m_printerName, orv::FormatC("InkUsed%d", i), used);
    }
}

void CPrinterBase::ThrowNotActive() const {
    if (const auto why = LoadProblem()) {
        throw orv::PluginLoadError(*why);
    }
    throw ErrorId(orv::kStrDllLoadError);
}

std::optional<std::string> CPrinterBase::TakeRecordedError() {
    std::lock_guard lock(m_errorMutex);
    auto e = std::move(m_recordedError);
    // A moved-from optional still counts as holding a value; without the reset the next call would
    // return a leftover text and RecordError would drop new failures.
    m_recordedError.reset();
    return e;
}

void CPrinterBase::RecordError(std::string text) {
    std::lock_guard lock(m_errorMutex);
    // The first failure is the one worth telling; later ones follow from it.
    if (!m_recordedError) {
        m_recordedError = std::move(text);
    }
}

void CPrinterBase::ReportRefusedLibrary(const orv::PluginLibrary& library) const {
    if (!library.Refused() || !library.Problem()) {
        return;
    }
    // Printer objects are made wherever a printer's state is wanted, a
    // painted mark's resolution among them: each refusal is told once, and
    // what fails on the printer later says why again.
    static std::mutex toldMutex;
    static std::set<std::string> told;
    // The finished message text is the key, so two printers refused for the same reason produce
    // one message, and a different reason is still shown.
    std::string text = orv::PluginLoadError(*library.Problem()).Text();
    {
        std::lock_guard lock(toldMutex);
        if (!told.insert(text).second) {
            return;
        }
    }
    ReportMessage(text);
}

void CPrinterBase::ReportMessage(const std::string& text) const {
    m_context.PostMessage(text, MB_OK | MB_ICONERROR);
}

void CPrinterBase::Wait(std::chrono::milliseconds ms) {
    m_wait(ms);
}

// Sizes the packing buffers and the ring for rows of width dots and resets the ring to empty. No
// writer may be running, since it reads the ring and its position without the lock; Open stops it
// first.
void CPrinterBase::AllocBuffers(int width, int ringSize) {
    if (ringSize <= 0) {
        ringSize = kDefaultRingSize;
    }
    m_allocWidth = std::max(width, 0);
    const std::size_t lineBytes =
        (static_cast<std::size_t>(m_allocWidth) * static_cast<std::size_t>(m_bitsPerDot) + 7) / 8;
    // With 1000 dots at one bit, lineBytes is 125, headSize is 3 * 126 = 378 and the packed line
    // gets 378 + 125 + 16 = 519 bytes. The ring is made at least headSize + 1000 bytes even if the
    // caller asks for less.
    const std::size_t headSize = 3 * (lineBytes * static_cast<std::size_t>(m_bitsPerDot) + 1);
    // A raw row may carry up to bits-per-dot bytes per eight dots more than it packs to.
    m_packedLine.assign(headSize + lineBytes + 16, 0);
    m_runLength.assign(orv::RunLengthBound(m_packedLine.size()), 0);
    const std::size_t ring =
        std::max<std::size_t>(static_cast<std::size_t>(ringSize), headSize + 1000);
    // Pages the system zeroes on first write: a job that only writes a RIP
    // file never touches the ring.
    m_ring = orv::ZeroedBuffer<BYTE>(ring);
    m_readPos = 0;
    m_writePos = 0;
    std::lock_guard lock(m_ringMutex);
    m_free = ring;
}

// Call this only after the writer has ended, because WriterLoop reads from the ring. PrepareJob's
// row buffers go as well, so WriteLine refuses rows until the next PrepareJob.
void CPrinterBase::FreeBuffers() {
    m_ring = {};
    m_packedLine = {};
    m_runLength = {};
    m_lineCopy = {};
    m_twoHead = {};
    m_channelRows = {};
    std::lock_guard lock(m_ringMutex);
    m_free = 0;
}

// Takes over the identity, replaces the buffers and, for real output only, starts the writer. An
// earlier writer is drained and joined before its ring is replaced. SetOutputMode therefore has to
// come before Open: with real output off, no thread exists to drain the ring.
void CPrinterBase::Open(const PrinterOpenInfo& info, int width, int ringSize) {
    m_printerName = info.printerName;
    m_portName = info.portName;
    m_channels = info.channels;
    m_maxWidth = info.maxWidth;
    m_maxLength = info.maxLength;
    StopWriter();
    AllocBuffers(width, ringSize);
    if (m_realOutput) {
        {
            // Both flags must be cleared before the thread starts; with either one set, QueuePiece
            // would discard the data.
            std::lock_guard lock(m_ringMutex);
            m_endFlag = false;
            m_writerGone = false;
        }
        try {
            m_writer = std::thread([this] {
                orv::InstallCrashStack();
                WriterLoop();
            });
        } catch (const std::system_error&) {
            {
                std::lock_guard lock(m_ringMutex);
                m_writerGone = true;
            }
            FreeBuffers();
            throw ErrorId(kIdsOutputStartFailed);
        }
    }
}

void CPrinterBase::Reopen() {
    // Open assigns to the very members this reads, so they are copied into a record of their own
    // first.
    PrinterOpenInfo info{m_printerName, m_portName, m_channels, m_maxWidth, m_maxLength};
    Open(info, m_maxWidth, kDefaultRingSize);
}

// Runs on the writer thread until the ring is empty and either the end flag is set or the printer
// has gone inactive. The lock is released during WriteRaw, so a slow port does not block the
// producer while there is room.
void CPrinterBase::WriterLoop() {
    const std::size_t ringSize = m_ring.size();
    for (;;) {
        std::size_t used = 0;
        {
            std::unique_lock lock(m_ringMutex);
            while (m_free == ringSize) {
                if (m_endFlag || m_active.load() == 0) {
                    m_writerGone = true;
                    lock.unlock();
                    m_spaceFreed.notify_all();
                    return;
                }
                m_dataReady.wait(lock);
            }
            used = ringSize - m_free;
        }
        // A piece is at most kWriterPiece bytes and never wraps. With 10000 bytes queued and no
        // wrap near, the pieces are 4096, 4096 and 1808; with only 1000 bytes left before the
        // ring's end, the piece is 1000 and reading goes on at 0.
        std::size_t piece = std::min<std::size_t>(used, kWriterPiece);
        const std::size_t tail = ringSize - m_readPos;
        if (piece >= tail) {
            piece = tail;
        }
        m_moreQueued = used > piece;
        try {
            WriteRaw(m_ring.data() + m_readPos, static_cast<int>(piece));
        } catch (const std::exception& e) {
            RecordError(e.what());
            // The loop goes on after a failure: the piece counts as consumed below, so the ring
            // still drains and a producer waiting for space is released. The thread ends once the
            // ring is empty.
            m_active = 0;
        } catch (...) {
            RecordError("failed write printerport");
            m_active = 0;
        }
        m_readPos = piece == tail ? 0 : m_readPos + piece;
        {
            std::lock_guard lock(m_ringMutex);
            // Space is given back only after WriteRaw has returned, because until then the port is
            // still reading those bytes in place.
            m_free += piece;
        }
        m_spaceFreed.notify_all();
    }
}

// Copies one piece into the ring, waiting for room. n must not exceed the ring size, or the wait
// could never be met. Only one thread may produce, since m_writePos is used without the lock.
void CPrinterBase::QueuePiece(const BYTE* data, std::size_t n) {
    {
        std::unique_lock lock(m_ringMutex);
        m_spaceFreed.wait(lock, [&] { return m_free >= n || m_writerGone || m_endFlag; });
        if (m_writerGone || m_endFlag) {
            return;  // the writer has ended or is ending: nobody drains the ring any more
        }
    }
    const std::size_t ringSize = m_ring.size();
    const std::size_t tail = ringSize - m_writePos;
    // In a ring of 100 with m_writePos at 90, a piece of 25 puts 10 bytes at the end and 15 at the
    // start, and the next write begins at 15. A piece that fits the tail exactly takes the other
    // branch and wraps to 0.
    if (n < tail) {
        std::memcpy(m_ring.data() + m_writePos, data, n);
        m_writePos += n;
    } else {
        std::memcpy(m_ring.data() + m_writePos, data, tail);
        std::memcpy(m_ring.data(), data + tail, n - tail);
        m_writePos = n - tail;
    }
    {
        std::lock_guard lock(m_ringMutex);
        // The bytes are counted only after they are copied, so the writer cannot see a piece that
        // is still being filled.
        m_free -= n;
    }
    m_dataReady.notify_one();
}

void CPrinterBase::WriteData(const BYTE* data, int length) {
    if (length <= 0 || !m_realOutput || m_ring.size() == 0) {
        return;
    }
    // A write larger than the ring goes in ring-sized pieces.
    std::size_t left = static_cast<std::size_t>(length);
    while (left > 0) {
        // With the default ring of 5242880 bytes, a write of 6000000 goes in as 5242880 and then
        // 757120.
        const std::size_t piece = std::min(left, m_ring.size());
        QueuePiece(data, piece);
        data += piece;
        left -= piece;
    }
}

// Waits until the writer has handed over all queued bytes or has ended. It also ends the output:
// the end flag stays set, so later WriteData calls are dropped until Open starts a new writer.
void CPrinterBase::Flush() {
    if (!m_writer.joinable()) {
        return;
    }
    {
        std::lock_guard lock(m_ringMutex);
        // Set under the lock so that the writer cannot check the flag, miss the change and then go
        // to sleep past the notification.
        m_endFlag = true;
    }
    m_dataReady.notify_one();
    {
        std::unique_lock lock(m_ringMutex);
        m_spaceFreed.wait(lock, [&] { return m_free == m_ring.size() || m_writerGone; });
    }
    m_dataReady.notify_one();
}

void CPrinterBase::StopWriter() {
    if (m_writer.joinable()) {
        Flush();
        m_writer.join();
    }
}

// The order is required: the writer must be joined before its ring is freed, and the printer is
// given up only once the last bytes have been written.
void CPrinterBase::Close() {
    StopWriter();
    FreeBuffers();
    UnlockPrinter();
}

void CPrinterBase::Abort() {
    Close();
}

void CPrinterBase::SetCopies(int copies, int blockHeight) {
    m_copies = copies;
    m_iBlockHeight = blockHeight;
}

void CPrinterBase::MakeJobRecord(PrinterJobRecord& out, int rows, int width, int topOffset,
                                 int leftOffset) {
    out.verRes = m_verRes;
    out.horRes = m_horRes;
    out.topOffset = topOffset;
    out.leftOffset = leftOffset;
    out.rows = rows;
    out.width = width;
    out.rawLine = 0;
    out.compression = m_compression;
    out.modelByte[2] = '1';
    // An odd pass value, which PrepareJob leaves unhalved even when all channels are twinned; a
    // model that puts an even one here gets it halved.
    out.modelByte[3] = 1;
}

// Sets up the row buffers for one job and has to run before the first WriteLine, which throws
// while m_lineCopy is empty. Each channel gets its own zeroed store for a waiting even row.
void CPrinterBase::PrepareJob(const PrinterJobRecord& record) {
    const std::size_t width = static_cast<std::size_t>(std::max(record.width, 0));
    const std::size_t bpd = static_cast<std::size_t>(m_bitsPerDot);
    m_twoHead.assign((width + 10) * bpd * 2, 0);
    m_channelRows.assign(kMaxChannels, TwinRow{});
    for (auto& row : m_channelRows) {
        row.data.assign(bpd * width, 0);
    }
    m_lineCopy.assign(width * bpd + 1000, 0);
    m_job = record;
    // When all channels are twinned an even pass value is halved, for example 4 to 2, and
    // m_halvedPass then makes WriteLine send the whole row to both partners instead of splitting
    // it.
    if (m_allTwinned && m_job.modelByte[3] % 2 == 0) {
        m_job.modelByte[3] = static_cast<BYTE>(m_job.modelByte[3] / 2);
        m_halvedPass = 1;
    }
    // A job wider than the open buffers gets larger packing buffers once.
    if (record.width > m_allocWidth) {
        m_allocWidth = record.width;
        const std::size_t lineBytes = (width * bpd + 7) / 8;
        // The same sizes as in AllocBuffers, for the wider row; the ring keeps its size, since
        // WriteData cuts long writes into pieces.
        m_packedLine.assign(3 * (lineBytes * bpd + 1) + lineBytes + 16, 0);
        m_runLength.assign(orv::RunLengthBound(m_packedLine.size()), 0);
    }
    m_currentRow = 0;
}

void CPrinterBase::SetRawLineMode(int raw) {
    m_job.rawLine = raw;
}

void CPrinterBase::SetOutputMode(int ripFile, int realOutput) {
    m_ripFileOutput = ripFile;
    m_realOutput = realOutput;
}

void CPrinterBase::StartRipFileOutput(std::unique_ptr<IRipChunkSink> sink) {
    if (m_ripFile) {
        (void)m_ripFile->CloseWrite();
    }
    m_ripFile = std::move(sink);
    m_ripFileOutput = 1;
}

void CPrinterBase::CloseRipFileOutput() {
    if (!m_ripFile) {
        return;
    }
    // The sink is dropped and the output switched off before the failure is rethrown, so a later
    // EndJob or the destructor does not close it a second time.
    const std::exception_ptr failure = m_ripFile->CloseWrite();
    m_ripFile.reset();
    m_ripFileOutput = 0;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void CPrinterBase::ThrowUnsupported() {
    throw PrinterTextError("unsupport Printer");
}

void CPrinterBase::WriteLine(const LineDescriptor& line, const void* values) {
    // An empty span has a null data pointer, which tells the other overload that the RIP form is
    // still to be packed.
    WriteLine(line, values, {});
}

// Checks the row, then sends it to the model, to the RIP file or to both. PrepareJob must have
// run. How the row reaches the model depends on the printer name and the twin flags; the RIP copy
// is taken from the row as it came, before any splitting or pairing.
void CPrinterBase::WriteLine(const LineDescriptor& line, const void* values,
                             std::span<const BYTE> ripRow) {
    const int bpd = m_bitsPerDot;
    // Raw rows carry bits-per-dot bytes per eight dots of the job width.
    const int limit = m_job.rawLine ? (m_job.width + 7) / 8 : m_job.width;
    if (line.dots < 0 || line.dots > limit || m_lineCopy.empty()) {
        throw ErrorId(kIdsRowTooLong);
    }
    const bool ripPacked = ripRow.data() != nullptr;
    // A packed row must have exactly the size the dot count calls for, and raw rows are refused
    // here because they are already in RIP form.
    if (ripPacked && (m_job.rawLine || ripRow.size() != RipRowBytes(line.dots))) {
        throw ErrorId(kIdsRowTooLong);
    }
    const bool ripOut = m_ripFileOutput && m_ripFile;
    if (!m_realOutput && (!ripOut || ripPacked)) {
        // Nothing reads the values: the packed row is all there is to write.
        if (ripOut) {
            m_ripFile->WriteChunk(ripRow);
        }
        return;
    }
    // One byte per dot at one bit and two at two bits; for raw rows, dots counts groups of eight,
    // so the same product gives the packed size.
    const std::size_t bytes = static_cast<std::size_t>(bpd) * static_cast<std::size_t>(line.dots);
    // The models read raw and two-bit rows as the caller's bytes; a one-bit
    // row keeps each value's low byte, which takes a copy.
    const BYTE* copy = static_cast<const BYTE*>(values);
    if (!m_job.rawLine && bpd == 1) {
        BYTE* own = m_lineCopy.data();
        const auto* v = static_cast<const BYTE*>(values);
        for (std::size_t i = 0; i < bytes; ++i) {
            own[i] = v[2 * i];  // the low byte of each little-endian 16-bit value
        }
        copy = own;
    }

    if (m_realOutput) {
        // The same row as seen from the partner channel, with the two channel numbers exchanged.
        LineDescriptor swapped = line;
        swapped.channel = static_cast<BYTE>(line.partner);
        swapped.partner = line.channel;
        if (EqualsNoCase(m_printerName, "Mutoh8000") ||
            EqualsNoCase(m_printerName, "Mutohvj1618-8") ||
            EqualsNoCase(m_printerName, "Mutohvj1628-8")) {
            if (line.partner == -1) {
                SendChannelLine(line, copy);
            } else if (m_halvedPass) {
                // In a halved pass both channels print every dot of the row.
                SendChannelLine(line, copy);
                SendChannelLine(swapped, copy);
            } else {
                WriteDoubleChannel(line, copy);
                SendChannelLine(line, m_twoHead.data());
                // WriteDoubleChannel leaves the partner's half directly behind the first, bytes
                // further on.
                SendChannelLine(swapped, m_twoHead.data() + bytes);
            }
        } else if (m_twinnedInk && line.channel < kMaxChannels) {
            TwinRow& stored = m_channelRows[line.channel];
            // Twinned channels work in row pairs: an even row waits in its channel's store until
            // the odd one arrives. Rows 4 and 5 both go out as row 2, the odd one on the channel
            // itself and the stored even one on its partner.
            if (line.row % 2 == 0) {
                // Cleared first so that a row shorter than the previous one leaves no old dots at
                // its end.
                std::fill(stored.data.begin(), stored.data.end(), 0);
                std::memcpy(stored.data.data(), copy, std::min(bytes, stored.data.size()));
                stored.pending = true;
                stored.line = line;
            } else {
                LineDescriptor own = line;
                own.row = line.row / 2;
                swapped.row = line.row / 2;
                stored.pending = false;
                if (line.partner != -1) {
                    SendChannelLine(own, copy);
                    SendChannelLine(swapped, stored.data.data());
                } else {
                    SendChannelLine(own, stored.data.data());
                }
            }
        } else {
            SendChannelLine(line, copy);
        }
    }

    if (ripOut) {
        if (ripPacked) {
            m_ripFile->WriteChunk(ripRow);
        } else {
            const int packed = PackRipLine(copy, static_cast<int>(bytes));
            m_ripFile->WriteChunk({m_packedLine.data(), static_cast<std::size_t>(packed)});
        }
    }
}

// Rounds up to whole bytes: 10 dots take 2 bytes at one bit per dot and 3 bytes at two.
std::size_t CPrinterBase::RipRowBytes(int dots) const {
    return (static_cast<std::size_t>(std::max(dots, 0)) * static_cast<std::size_t>(m_bitsPerDot) +
            7) /
           8;
}

std::size_t CPrinterBase::PackRipValues(const std::uint16_t* values, int dots, BYTE* out) const {
    const std::size_t n = static_cast<std::size_t>(std::max(dots, 0));
    if (m_bitsPerDot == 1) {
        return orv::PackDotValuesOneBit(values, n, out);
    }
    if (m_bitsPerDot == 2) {
        // Every byte of a value is a bit of its own, low byte first.
        return orv::PackNonZeroBits(reinterpret_cast<const BYTE*>(values), 2 * n, out);
    }
    return 0;
}

// Relevant when a job ends on an even row, whose odd partner never comes. Clearing pending before
// sending keeps a second call from sending the same row again.
void CPrinterBase::SendPendingTwinRows() {
    if (!m_realOutput || !m_twinnedInk) {
        return;
    }
    for (TwinRow& stored : m_channelRows) {
        if (!stored.pending) {
            continue;
        }
        stored.pending = false;
        // As if the odd row had arrived empty.
        LineDescriptor own = stored.line;
        own.row = stored.line.row / 2;
        if (own.partner != -1) {
            LineDescriptor swapped = own;
            swapped.channel = static_cast<BYTE>(own.partner);
            swapped.partner = own.channel;
            std::fill(m_lineCopy.begin(), m_lineCopy.end(), 0);
            SendChannelLine(own, m_lineCopy.data());
            SendChannelLine(swapped, stored.data.data());
        } else {
            SendChannelLine(own, stored.data.data());
        }
    }
}

// The pending rows must go first, while the row buffers still hold them. Closing the RIP file
// comes last because it may throw, and by then the rest of the job state has been cleared.
void CPrinterBase::EndJob() {
    SendPendingTwinRows();
    m_twoHead = {};
    m_job.rows = 0;
    CloseRipFileOutput();
}

// Shares a row's dots between two channels in pairs, leaving the places of the other channel's
// dots zero. The result lies in m_twoHead as two halves of dots * bpd bytes each, and is
// overwritten by the next call.
void CPrinterBase::WriteDoubleChannel(const LineDescriptor& line, const BYTE* row) {
    std::fill(m_twoHead.begin(), m_twoHead.end(), 0);
    const std::size_t bpd = static_cast<std::size_t>(m_bitsPerDot);
    const std::size_t dots = static_cast<std::size_t>(std::max(line.dots, 0));
    if (m_twoHead.size() < 2 * dots * bpd) {
        throw PrinterTextError("Double Channel Error!");
    }
    BYTE* first = m_twoHead.data();
    BYTE* second = m_twoHead.data() + dots * bpd;
    // Row numbers 0 and 1 of each four keep the plain assignment, 2 and 3 exchange it, so the
    // split alternates every two rows.
    const bool swap = (line.row % 4) >= 2;
    if (!m_job.rawLine) {
        auto put = [&](BYTE* half, std::size_t to, std::size_t from) {
            std::memcpy(half + to * bpd, row + from * bpd, bpd);
        };
        const std::size_t groups = dots / 4;
        for (std::size_t k = 0; k < groups; ++k) {
            const std::size_t d = 4 * k;
            // In the plain case, dots 0 and 1 of a group go to the first half and 2 and 3 to the
            // second, at their own places.
            if (!swap) {
                put(first, d, d);
                put(first, d + 1, d + 1);
                put(second, d + 2, d + 2);
                put(second, d + 3, d + 3);
            } else {
                put(second, d + 2, d);
                put(second, d + 3, d + 1);
                put(first, d, d + 2);
                put(first, d + 1, d + 3);
            }
        }
        // Up to three dots beyond the last full group go to the first half: of 10 dots, 8 and 9
        // do.
        for (std::size_t d = groups * 4; d < dots; ++d) {
            put(first, d, d);
        }
    } else {
        // The masks pick pairs of neighbouring dots: 0xCC is 11001100, two of every four one-bit
        // dots, and 0xF0 covers two dots of two bits each.
        const BYTE a = bpd == 1 ? 0xCC : 0xF0;
        const BYTE b = bpd == 1 ? 0x33 : 0x0F;
        const std::size_t bytes = dots * bpd;
        for (std::size_t i = 0; i < bytes; ++i) {
            first[i] = static_cast<BYTE>(row[i] & (swap ? b : a));
            second[i] = static_cast<BYTE>(row[i] & (swap ? a : b));
        }
    }
}

// Tries to take the output without waiting and returns 1 if this object now holds it, else 0. The
// resolution is refreshed either way, outside the lock because UpdateResolution is virtual and a
// model may take its time.
int CPrinterBase::LockPrinter() {
    {
        std::lock_guard lock(g_printerLock);
        // The test and the mark share one lock, so two printers cannot both find the output free.
        if (g_printerBusy.load() == 0 && orv::PrinterSetupHold::AdmitsLocked()) {
            g_printerBusy = 1;
            m_holdsPrinter = true;
        } else {
            m_holdsPrinter = false;
        }
    }
    try {
        UpdateResolution();
        FormatResolution(m_resolutionText);
    } catch (...) {
        // A printer that cannot tell its resolution must not keep every
        // other job away.
        CPrinterBase::UnlockPrinter();
        throw;
    }
    return m_holdsPrinter ? 1 : 0;
}

void CPrinterBase::UnlockPrinter() {
    std::lock_guard lock(g_printerLock);
    // Only the holder clears the mark, so a printer that failed to get the output, or releases it
    // twice, cannot free it under another's job.
    if (g_printerBusy.load() != 0 && m_holdsPrinter) {
        g_printerBusy = 0;
        m_holdsPrinter = false;
    }
}

void CPrinterBase::FormatResolution(std::string& out) {
    // Pads to three places: 360 and 720 give 360*720, while 90 is written with a leading blank.
    out = orv::FormatC("%3d*%3d", m_horRes, m_verRes);
}

int CPrinterBase::UpdateResolution() {
    m_horResReal = m_horRes;
    m_verResReal = m_verRes;
    return 0;
}

int CPrinterBase::CountLineInk(const LineDescriptor&, const BYTE*) {
    return 0;
}

void CPrinterBase::SetInkParams(const int* inkIds, int count, const double volumes[3]) {
    m_inkCounter.Reset(inkIds, count, volumes);
}

// Packs one bit for each source byte into the packed line and returns the bytes used, so 17 source
// bytes become 3. Raw rows are packed already and are copied, cut at the buffer's size.
int CPrinterBase::PackBitsLine(const BYTE* src, int length) {
    const std::size_t n = static_cast<std::size_t>(std::max(length, 0));
    if (m_job.rawLine) {
        const std::size_t copied = std::min(n, m_packedLine.size());
        std::memcpy(m_packedLine.data(), src, copied);
        return static_cast<int>(copied);
    }
    if ((n + 7) / 8 > m_packedLine.size()) {
        // Growing may move the storage, so a pointer taken earlier from PackedLineBuffer or
        // RunLengthBuffer must be fetched again after this call.
        m_packedLine.resize((n + 7) / 8);
        m_runLength.resize(orv::RunLengthBound(m_packedLine.size()));
    }
    return static_cast<int>(orv::PackNonZeroBits(src, n, m_packedLine.data()));
}

int CPrinterBase::PackRipLine(const BYTE* src, int length) {
    // The qualified call bypasses a model's own PackBitsLine, so an override made for the port
    // does not change what goes into the RIP file.
    return CPrinterBase::PackBitsLine(src, length);
}

// Encodes the first length bytes of the packed line, so a packing call has to come before it. The
// length is held to the buffer's size, for which m_runLength was given its worst-case bound.
int CPrinterBase::RunLengthPack(int length) {
    const std::size_t n =
        std::min(static_cast<std::size_t>(std::max(length, 0)), m_packedLine.size());
    return static_cast<int>(orv::RunLengthEncode(m_packedLine.data(), n, m_runLength.data()));
}
