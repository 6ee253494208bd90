/*
 * Turns the bytes of a grid file into a grid with its seeds and back, and picks the folder the
 * file is kept in. Parsing checks the signature, the counts and the remaining length, in that
 * order, before it reads the nodes, so damaged bytes give no grid rather than half of one. The
 * folder choice falls back to the program folder when the configured one does not qualify, and the
 * user is told only when the chosen folder cannot be made or used.
 */
#include "cutpiece/StdGridFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/Context.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

namespace {

// The characters of either signature without the literal's closing zero, which is neither compared
// nor written.
constexpr std::size_t kSignatureSize = 22;
constexpr std::size_t kHeaderSize = kSignatureSize + 8;

static_assert(std::endian::native == std::endian::little, "the file's numbers are read in place");

// Copies because the nodes start at offset 30, where a double is not aligned. The caller must have
// checked that sizeof(T) bytes are left.
template <class T>
T ReadLE(const std::uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T>
void AppendLE(std::string& out, T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

}  // namespace

std::optional<StdGridFileContent> ParseStdGrid(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) {
        return std::nullopt;
    }
    const bool v12 = std::memcmp(bytes.data(), kStdGridSignature12, kSignatureSize) == 0;
    const bool v11 = std::memcmp(bytes.data(), kStdGridSignature11, kSignatureSize) == 0;
    if (!v12 && !v11) {
        return std::nullopt;
    }
    const auto columns = ReadLE<std::int32_t>(bytes.data() + 22);
    const auto rows = ReadLE<std::int32_t>(bytes.data() + 26);
    // Comes before the casts below, so a negative count cannot turn into a huge size.
    if (columns < 2 || columns > kStdGridMostNodes || rows < 2 || rows > kStdGridMostNodes) {
        return std::nullopt;
    }
    const std::size_t nodeCount =
        static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    const std::size_t nodeBytes = nodeCount * 16;
    // Tested before the resize, so counts that the bytes do not back allocate nothing. A 2 x 2
    // grid needs 4 * 16 = 64 bytes after the 30-byte header.
    if (bytes.size() - kHeaderSize < nodeBytes) {
        return std::nullopt;
    }
    StdGridFileContent content;
    content.grid.columns = columns;
    content.grid.rows = rows;
    content.grid.nodes.resize(nodeCount);
    const std::uint8_t* p = bytes.data() + kHeaderSize;
    for (DPoint& node : content.grid.nodes) {
        node.x = ReadLE<double>(p);
        node.y = ReadLE<double>(p + 8);
        p += 16;
        if (!std::isfinite(node.x) || !std::isfinite(node.y)) {
            return std::nullopt;
        }
    }
    std::size_t rest = bytes.size() - kHeaderSize - nodeBytes;
    if (!v12 || rest < 4) {
        return content;
    }
    const auto seeds = ReadLE<std::int32_t>(p);
    p += 4;
    rest -= 4;
    // A bad seed count loses the seeds but keeps the grid.
    if (seeds >= 1 && seeds <= kStdGridMostSeeds && rest >= static_cast<std::size_t>(seeds) * 8) {
        for (int i = 0; i < seeds; ++i, p += 8) {
            content.seeds.push_back(POINT{ReadLE<std::int32_t>(p), ReadLE<std::int32_t>(p + 4)});
        }
    }
    return content;
}

// The counts come from the fields and the nodes from the vector, so nodes must hold exactly
// columns * rows entries for the file to read back.
std::string SerializeStdGrid(const StdGrid& grid, const std::vector<POINT>& seeds) {
    std::string out(kStdGridSignature12, kSignatureSize);
    AppendLE<std::int32_t>(out, grid.columns);
    AppendLE<std::int32_t>(out, grid.rows);
    for (const DPoint& node : grid.nodes) {
        AppendLE(out, node.x);
        AppendLE(out, node.y);
    }
    AppendLE<std::int32_t>(out, static_cast<std::int32_t>(seeds.size()));
    for (const POINT& s : seeds) {
        AppendLE<std::int32_t>(out, s.x);
        AppendLE<std::int32_t>(out, s.y);
    }
    return out;
}

bool IsOwnScratchFolder(const std::string& configured) {
    struct stat info {};
    if (configured.empty() || configured == "\\" || ::stat(configured.c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode)) {
        return false;
    }
    // The program itself writes the system's temporary folder there at first
    // start; that folder, like any folder everyone may write to, is emptied at
    // boot and lets another user make the calibration folder before us.
    if ((info.st_mode & S_IWOTH) != 0) {
        return false;
    }
    std::error_code ec;
    // Compares the folders themselves, not their spelling, so another path to the temporary folder
    // is recognised too.
    return !std::filesystem::equivalent(configured, orv::SystemTempFolder(), ec);
}

std::optional<std::filesystem::path> CalibrationFolder(orv::Context& context) {
    const std::string configured =
        context.Profile()->GetProfileString("SystemSetUp", "TmpDisk", "");
    std::filesystem::path base = context.ProgramFolder();
    struct stat info {};
    if (IsOwnScratchFolder(configured)) {
        base = configured;
    }
    const std::filesystem::path folder = base / kCalibrationFolderName;
    int err = 0;
    // An existing folder is no error yet; the next checks decide. lstat does not follow a link, so
    // a link fails the directory test, and a folder of ours with mode 0755 is narrowed to 0700.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        err = errno;
    } else if (::lstat(folder.c_str(), &info) != 0) {
        err = errno;
    } else if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        // Another user's folder, or a link planted in its place, could hand
        // us their grid or take our pictures.
        err = EACCES;
    } else if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        err = errno;
    }
    if (err == 0) {
        return folder;
    }
    const CFileException e = CFileException::FromErrno(err, folder.string());
    context.ShowMessage(context.LoadString(e.StringId()) + "\n" + folder.string(),
                        MB_OK | MB_ICONERROR);
    return std::nullopt;
}
