/*
 * Holds the plumbing of a printer plug-in: finding and reading its settings file, logging its
 * calls, copying text out and turning a task's rows into one TIFF per channel. A ChannelImages
 * goes through Create, then WriteRow for rows 0 upwards, then Close. Create claims a task number
 * and opens a file and a TIFF for each channel, WriteRow gives each TIFF one scanline, and Close
 * finishes the TIFFs before it commits the files. Nothing here locks, so callers on several
 * threads must take turns, as DriverLibrary.cpp does with its mutex.
 */
#include "printers/pluginkit/ReferencePlugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/SafeWrite.h"
#include "printers/OutputTaskNumber.h"

namespace orv::refplugin {

namespace fs = std::filesystem;

fs::path LibraryFolder(void* anyFunction) {
    // The address lies in the plug-in's own code, so the loader answers with the library's file
    // and not the host program's. dladdr returns 0 when it fails.
    Dl_info info{};
    if (::dladdr(anyFunction, &info) != 0 && info.dli_fname) {
        return fs::path(info.dli_fname).parent_path();
    }
    return fs::current_path();
}

int ToInt(const std::string& v, int fallback) {
    int out = fallback;
    // from_chars leaves `out` alone when the text does not start with a number or the number does
    // not fit, so the fallback survives. "12abc" gives 12, while " 12" and "+12" give the
    // fallback.
    std::from_chars(v.data(), v.data() + v.size(), out);
    return out;
}

double ToDouble(const std::string& v, double fallback) {
    double out = fallback;
    // Unlike strtod, from_chars ignores the locale: "720.5" reads the same where the decimal sign
    // is a comma.
    std::from_chars(v.data(), v.data() + v.size(), out);
    return out;
}

fs::path SettingsFile(const char* environmentName, const fs::path& besideLibrary) {
    const char* env = std::getenv(environmentName);
    // A variable that is set but empty counts as not set.
    return env && *env ? fs::path(env) : besideLibrary;
}

void ReadSettings(
    const fs::path& file,
    const std::function<void(const std::string& key, const std::string& value)>& apply) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // getline removes only the line feed, so a file with CR LF endings would otherwise leave a
        // carriage return at the end of each value.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto eq = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == ';' || eq == std::string::npos) {
            continue;
        }
        // The first '=' splits the line, so a value may hold more of them: "ModeSpec1=a=b" gives
        // "ModeSpec1" and "a=b". Spaces are kept on both sides, so "Gap =20" has the key "Gap "
        // with its space.
        apply(line.substr(0, eq), line.substr(eq + 1));
    }
}

void AppendLog(const fs::path& folder, const char* format, va_list args) {
    std::error_code ec;
    // The error is not looked at here, because a folder that could not be made shows as a failing
    // fopen below.
    fs::create_directories(folder, ec);
    FILE* f = std::fopen((folder / "calls.log").c_str(), "a");
    if (f == nullptr) {
        return;
    }
    std::vfprintf(f, format, args);
    std::fputc('\n', f);
    std::fclose(f);
}

void CopyText(const std::string& text, char* out, std::size_t size) {
    if (out == nullptr || size == 0) {
        return;
    }
    // One byte is kept for the terminator: a buffer of 64 takes at most 63 bytes of text.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A channel's image is written through a descriptor of its own onto the
// temporary file, which the channel's file keeps until the task is whole.
struct ChannelImages::Channel {
    std::filesystem::path path;
    std::unique_ptr<SafeFileWriter> file;
    // Declared after `file` so that it is destroyed first: the TIFF is closed before its file is
    // dropped.
    std::unique_ptr<TIFF, TiffCloser> image;
};

// Defined here, like the destructor, because the vector's element type is complete only in this
// file.
ChannelImages::ChannelImages() = default;

ChannelImages::~ChannelImages() {
    // A task that was never closed is dropped, not kept.
    Close(false);
}

namespace {

// Zero stands for no known system cause and adds nothing to the text.
std::string CauseOf(int error) {
    return error != 0 ? std::string(": ") + std::strerror(error) : "";
}

// A file of the task that could not be made or written.
ChannelImages::Problem FileProblem(const char* what, const fs::path& file, int error) {
    return {std::string(what) + " " + file.string() + CauseOf(error),
            std::string(what) + " " + file.filename().string() + CauseOf(error), file, error,
            false};
}

}  // namespace

// Channels are appended to m_channels, so an earlier task must be closed first. A false return may
// leave the claim and some channels behind until Close, which is why XJPStartTask calls DropTask
// both before and after a failed Create.
bool ChannelImages::Create(const fs::path& folder, int channels, int width, int height,
                           int bitsPerDot, double horRes, double verRes) {
    m_problem = {};
    const auto folderProblem = [this, &folder](int error) {
        m_problem = {"cannot use the output folder " + folder.string() + CauseOf(error),
                     "cannot use the output folder" + CauseOf(error), folder, error, true};
        return false;
    };
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        return folderProblem(ec.value());
    }
    // Earlier tasks in the folder, of this program or another, stay as they are.
    bool usedUp = false;
    int error = 0;
    const int task = ClaimTaskNumber(folder, &usedUp, &error);
    if (task == 0) {
        if (usedUp) {
            m_problem = {"the task numbers of " + folder.string() +
                             " are used up: move its task files to another folder",
                         "the output folder's task numbers are used up", folder, 0, true};
            return false;
        }
        return folderProblem(error);
    }
    // Remembered before any channel is made, so that Close removes the claim even when the first
    // channel fails.
    m_claim = TaskClaimFile(folder, task);
    for (int c = 0; c < channels; ++c) {
        Channel channel;
        channel.path = TaskChannelFile(folder, task, c);
        try {
            channel.file = std::make_unique<SafeFileWriter>(channel.path);
        } catch (const CFileException& e) {
            m_problem = FileProblem("cannot create", channel.path, static_cast<int>(e.m_lOsError));
            return false;
        }
        // TIFFClose closes the descriptor it was given, yet the channel's file still needs its own
        // for the commit, hence the duplicate.
        const int fd = ::dup(channel.file->File().GetHandle());
        TIFF* t = fd >= 0 ? TIFFFdOpen(fd, channel.path.c_str(), "w") : nullptr;
        if (t == nullptr) {
            // A failed TIFFFdOpen leaves the descriptor with the caller. m_problem stays empty on
            // this path, so LastProblem has no text to give.
            if (fd >= 0) {
                ::close(fd);
            }
            return false;
        }
        channel.image.reset(t);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bitsPerDot));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(1));
        // Zero is white, which makes a set bit ink and a zeroed row blank.
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(64));
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(horRes));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(verRes));
        m_channels.push_back(std::move(channel));
    }
    m_height = height;
    return true;
}

bool ChannelImages::WriteRow(const unsigned char* const* rows, std::size_t bytes, int y) {
    // TIFFWriteScanline takes a writable buffer, so it gets a copy and the caller's rows stay
    // untouched.
    std::vector<unsigned char> row(std::max<std::size_t>(bytes, 1), 0);
    for (std::size_t c = 0; c < m_channels.size(); ++c) {
        if (bytes > 0) {
            std::memcpy(row.data(), rows[c], bytes);
        }
        TIFF* image = m_channels[c].image.get();
        // The last row writes the whole image out, so that a write that
        // fails (a full disk, a file-size limit) fails a row, never the
        // close, which nobody hears of.
        errno = 0;
        // With a height of 100, row 99 triggers the flush. A failure stops at that channel, though
        // those before it already have row y; XJPWriteOne does not count such a row.
        if (TIFFWriteScanline(image, row.data(), static_cast<std::uint32_t>(y), 0) < 0 ||
            (y == m_height - 1 && TIFFFlush(image) == 0)) {
            m_problem = FileProblem("cannot write", m_channels[c].path, errno);
            return false;
        }
    }
    return true;
}

// Harmless when nothing is open: it then returns true. m_problem is not cleared, so LastProblem
// can still be read afterwards, as XJPTaskFlush does.
bool ChannelImages::Close(bool keepFiles) {
    bool named = true;
    for (Channel& channel : m_channels) {
        channel.image.reset();  // writes the image's directory and closes its descriptor
    }
    if (keepFiles) {
        std::size_t done = 0;
        try {
            for (; done < m_channels.size(); ++done) {
                m_channels[done].file->Commit();
            }
        } catch (const CFileException& e) {
            // `done` is the index of the channel that failed. If that is 2 of 4, files 0 and 1
            // already have their names and are removed again, while 3 was never committed.
            m_problem =
                FileProblem("cannot write", m_channels[done].path, static_cast<int>(e.m_lOsError));
            // A task is kept whole or not at all.
            for (std::size_t c = 0; c < done; ++c) {
                std::error_code ec;
                fs::remove(m_channels[c].path, ec);
            }
            named = false;
        }
    }
    m_channels.clear();  // drops the temporary files of a task not kept
    // The claim goes last, so the number stays taken until the task's files are named or dropped.
    if (!m_claim.empty()) {
        std::error_code ec;
        fs::remove(m_claim, ec);
        m_claim.clear();
    }
    return named;
}

}  // namespace orv::refplugin
