/*
 * Writes each ink channel of a job to its own one-bit TIFF, plus a group file that lists them.
 * BeginJob asks for the group file, makes a staging folder and opens one writer per channel;
 * SendChannelLine adds rows, and EndJob pads the images, writes the group file and lets
 * CommitFiles move everything into place. m_rowsWritten holds the next row of each channel, so
 * channels may advance independently. DiscardJob clears up after finished, stopped and failed jobs
 * alike.
 */
#include "printers/GroupFilePrinter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "imageio/GroupFile.h"
#include "imageio/ImageFile.h"
#include "platform/CLocale.h"
#include "platform/Errors.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "printers/PrinterPrompts.h"

namespace {

constexpr int kIdsSaveGroupAs = 85;

// 2200 mm at 720 dpi is 62362.2, giving 62362. A size too large for an int gives 0 here, not the
// largest int.
int MaxDots(int millimetres, int dpi) {
    const double dots = std::trunc(millimetres / 25.4 * dpi);
    return dots > 0 && dots < 2147483647.0 ? static_cast<int>(dots) : 0;
}

}  // namespace

PrinterInkTable& CGroupFilePrinter::DefaultInkTable() {
    static PrinterInkTable table{
        {"C", "M", "Y", "K", "OR", "B", "LC", "LM", "U", "U"}, {1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, 0};
    return table;
}

CGroupFilePrinter::CGroupFilePrinter(orv::Context& context) : CPortPrinter(context) {
    SetInkTable(&DefaultInkTable());
    const auto profile = m_context.Profile();
    // The upper limit is the size of m_writers and m_rowsWritten, which are indexed by channel.
    m_channels = std::clamp(profile->GetProfileInt(m_printerName, "ColorCount", 6), 1, kMaxColors);
    LoadInkSettings();
    m_maxWidth = MaxDots(profile->GetProfileInt(m_printerName, "MediaWidth", 2200), m_horRes);
    m_maxLength = MaxDots(profile->GetProfileInt(m_printerName, "MediaLength", 10000), m_verRes);
}

CGroupFilePrinter::~CGroupFilePrinter() {
    // The writer is stopped before the job's files and buffers are taken away.
    StopWriter();
    DiscardJob();
}

std::filesystem::path CGroupFilePrinter::ChannelPath(const std::filesystem::path& group,
                                                     int channel) {
    // Channel 0 of "/a/Job.group" is "/a/Job1.tif": file numbers start at 1.
    return group.parent_path() / (group.stem().string() + std::to_string(channel + 1) + ".tif");
}

void CGroupFilePrinter::Open(const PrinterOpenInfo& /*info*/, int width, int ringSize) {
    AllocBuffers(width, ringSize);
}

void CGroupFilePrinter::Close() {
    DiscardJob();
    CPrinterBase::Close();
}

void CGroupFilePrinter::Abort() {
    // The stop flag keeps a later EndJob from moving any files into place.
    m_stop = 1;
    Close();
}

// Can be called at any time and repeatedly, since each part is skipped or harmless when already
// empty. The writers go first, so that their files are closed before the folder is removed.
// m_groupPath is kept for GroupPath.
void CGroupFilePrinter::DiscardJob() {
    for (auto& w : m_writers) {
        w.reset();  // closes an unfinished TIFF
    }
    if (!m_stageFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_stageFolder, ec);
        m_stageFolder.clear();
    }
    m_blank = {};
    m_row = {};
    m_jobOpen = false;
}

void CGroupFilePrinter::BeginJob(int rows, int width, int topOffset, int leftOffset) {
    DiscardJob();
    MakeJobRecord(m_job, rows, width, topOffset, leftOffset);
    m_stop = 0;

    FileDialogRequest request;
    request.save = true;
    request.title = m_context.LoadString(kIdsSaveGroupAs);
    request.defaultExtension = "group";
    request.initialPath = "GroupFilePrint.group";
    request.filter = "Group Files (*.group)|*.group||";
    request.promptOverwrite = true;
    const auto chosen = PrinterPrompts(m_context).AskFile(request);
    // Cancelling the dialog ends the job before anything has been created on disk.
    if (!chosen) {
        throw ErrorId(kErrUserBreak);
    }
    // Made absolute so that a change of working directory during the job cannot send the files
    // elsewhere.
    m_groupPath = std::filesystem::absolute(*chosen);

    // The job's files are made in a hidden folder beside the group file and
    // moved into place only when the job ends well.
    std::string pattern =
        (m_groupPath.parent_path() / ("." + m_groupPath.stem().string() + ".orv-XXXXXX")).string();
    // mkdtemp replaces the X characters in the string itself, so afterwards pattern holds the real
    // folder name. The folder lies beside the target so that the files can later be moved by a
    // plain rename, which does not work across file systems.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw CFileException::FromErrno(errno, m_groupPath.string());
    }
    // Set only once the folder exists, and before the writers open, so DiscardJob can remove the
    // folder if one of them throws.
    m_stageFolder = pattern;
    m_jobOpen = true;

    const int bits = 1;
    // Rounds up to whole groups of 32 bits: a width of 100 gives 131 / 32 = 4 groups, or 16 bytes.
    m_row.assign(static_cast<std::size_t>((static_cast<std::int64_t>(width) * bits + 31) / 32 * 4),
                 0);
    for (int c = 0; c < m_channels; ++c) {
        auto writer = std::make_unique<CImageFile>(m_context);
        writer->m_nWidth = width;
        writer->m_nHeight = rows;
        writer->m_nBits = bits;
        writer->m_nDpi = m_horRes;
        // TIFF compression codes: 32773 is PackBits and 1 is none.
        writer->m_nCompression = m_compression == 2 ? 32773 : 1;
        writer->m_nPlaneMode = 1;
        writer->m_pPaletteToWrite = nullptr;
        writer->m_bShowProgress = 0;
        writer->BeginTiffWrite(m_stageFolder / ChannelPath(m_groupPath, c).filename());
        m_writers[static_cast<std::size_t>(c)] = std::move(writer);
        m_rowsWritten[static_cast<std::size_t>(c)] = 0;
    }
    // Only the row buffers every printer shares: this model sends no job header.
    CPrinterBase::PrepareJob(m_job);
    // Packs a line without dots once, for use wherever a channel skips a row. It needs the buffers
    // prepared just above, and the copy is needed because the next packed line overwrites
    // PackedLine.
    const std::vector<BYTE> zeros(static_cast<std::size_t>(std::max(width, 0)), 0);
    const int length = PackBitsLine(zeros.data(), width);
    m_blank.assign(PackedLine().begin(), PackedLine().begin() + length);
}

void CGroupFilePrinter::WriteRow(int channel, const BYTE* packed, std::size_t bytes) {
    // Cleared first, so a line shorter than the row leaves no dots of the previous row at its end.
    std::fill(m_row.begin(), m_row.end(), 0);
    std::memcpy(m_row.data(), packed, std::min(bytes, m_row.size()));
    m_writers[static_cast<std::size_t>(channel)]->WriteTiffRow(m_row.data());
    ++m_rowsWritten[static_cast<std::size_t>(channel)];
}

void CGroupFilePrinter::SendChannelLine(const LineDescriptor& line, const BYTE* data) {
    // Rows past the job, behind the rows written, or of a channel the job has
    // no file for would make the image longer than its header says.
    if (!m_jobOpen || line.channel >= m_channels || line.row < 0 || line.row >= m_job.rows) {
        return;
    }
    const auto c = static_cast<std::size_t>(line.channel);
    // A TIFF row cannot be written twice: once row 5 is in, the count is 6 and a second row 5 is
    // dropped.
    if (line.row < m_rowsWritten[c]) {
        return;
    }
    // If rows 0 to 2 are written and row 5 arrives, rows 3 and 4 are filled with blanks first.
    while (m_rowsWritten[c] < line.row) {
        WriteRow(line.channel, m_blank.data(), m_blank.size());
    }
    const int length = PackBitsLine(data, m_job.rawLine ? line.dots : line.dots * m_bitsPerDot);
    WriteRow(line.channel, PackedLine().data(), static_cast<std::size_t>(std::max(length, 0)));
}

void CGroupFilePrinter::CommitFiles(const std::vector<std::filesystem::path>& targets) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A target that cannot take a file is found before anything moves.
    for (const fs::path& target : targets) {
        // Looks at the entry itself without following links, so a symbolic link is refused just
        // like a folder.
        const auto status = fs::symlink_status(target, ec);
        if (fs::exists(status) && !fs::is_regular_file(status)) {
            throw CFileException(CFileException::accessDenied, EISDIR, target.string());
        }
    }
    // The old set moves aside into the stage folder, the new one into place;
    // when a move fails, everything goes back where it was.
    std::vector<std::pair<fs::path, fs::path>> done;  // (from, to) in order
    auto undo = [&done] {
        std::error_code ignored;
        // Goes backwards, so the new files leave the target names before the old files return to
        // them.
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            fs::rename(it->second, it->first, ignored);
        }
    };
    auto move = [&](const fs::path& from, const fs::path& to) {
        fs::rename(from, to, ec);
        if (ec) {
            const int err = ec.value();
            undo();
            throw CFileException::FromErrno(err, to.string());
        }
        // Only moves that succeeded are recorded, so undo never touches a file that was not moved.
        done.emplace_back(from, to);
    };
    for (const fs::path& target : targets) {
        if (fs::exists(fs::symlink_status(target, ec))) {
            // The prefix is needed because the new file of the same name is already waiting in the
            // stage folder.
            move(target, m_stageFolder / (".old-" + target.filename().string()));
        }
    }
    for (const fs::path& target : targets) {
        move(m_stageFolder / target.filename(), target);
    }
}

void CGroupFilePrinter::EndJob() {
    // A stopped job skips all of this, and DiscardJob below removes what was staged.
    if (m_jobOpen && !m_stop.load()) {
        for (int c = 0; c < m_channels; ++c) {
            // Every image must have as many rows as its header announces, so channels that ended
            // early, or never got a line, are filled with blanks.
            while (m_rowsWritten[static_cast<std::size_t>(c)] < m_job.rows) {
                WriteRow(c, m_blank.data(), m_blank.size());
            }
            m_writers[static_cast<std::size_t>(c)]->EndTiffWrite();
            m_writers[static_cast<std::size_t>(c)].reset();
        }
        orv::GroupFileData group;
        group.layerCount = m_channels;
        group.activeLayer = 0;
        for (int c = 0; c < m_channels; ++c) {
            orv::GroupLayerEntry layer;
            layer.number = c + 1;
            // Lists the final path, not the staged one, since the group file is read only after
            // the move.
            layer.file = ChannelPath(m_groupPath, c).string();
            layer.loadStatus = "YES";
            // Only the first channel is marked as displayed.
            layer.displayStatus = c == 0 ? "YES" : "NO";
            layer.opacity = 100;
            group.layers.push_back(layer);
        }
        orv::WriteGroupFile(m_stageFolder / m_groupPath.filename(), group);
        std::vector<std::filesystem::path> targets;
        for (int c = 0; c < m_channels; ++c) {
            targets.push_back(ChannelPath(m_groupPath, c));
        }
        // The group file last: it only ever lists files that exist.
        targets.push_back(m_groupPath);
        CommitFiles(targets);
    }
    // After a successful commit the stage folder holds just the replaced files, which are deleted
    // here. If a step above throws, this is not reached, and the folder stays until the next
    // BeginJob, Close or the destructor.
    DiscardJob();
    CPrinterBase::EndJob();
}
