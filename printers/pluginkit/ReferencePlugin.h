#pragma once
// What the two reference printer plug-ins share: their "key=value" settings
// file, their call log and the channel images one task writes. Each plug-in
// keeps its own settings, calls and answers; this is only their plumbing.

#include <tiffio.h>

#include <cstdarg>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orv::refplugin {

// The folder the plug-in's file lies in: `anyFunction` is one of its own
// exports; the working folder when the loader cannot say.
std::filesystem::path LibraryFolder(void* anyFunction);

int ToInt(const std::string& v, int fallback);
double ToDouble(const std::string& v, double fallback);

// The settings file named by the environment variable, else the default file
// beside the library.
std::filesystem::path SettingsFile(const char* environmentName,
                                   const std::filesystem::path& besideLibrary);

// Hands every "key=value" line of the file to `apply`; comments (# or ;),
// blank lines and lines without '=' are passed over, a missing file is empty.
void ReadSettings(
    const std::filesystem::path& file,
    const std::function<void(const std::string& key, const std::string& value)>& apply);

// Appends one line to <folder>/calls.log, creating the folder; a log that
// cannot be written is let go, as the printer goes on regardless.
void AppendLog(const std::filesystem::path& folder, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

// Copies text into a caller's buffer of `size` bytes, cut to fit and ended.
void CopyText(const std::string& text, char* out, std::size_t size);

struct TiffCloser {
    void operator()(TIFF* t) const {
        if (t != nullptr) {
            TIFFClose(t);
        }
    }
};

// One task's images, one TIFF a channel ("task<NNN>-ch<c>.tif", a set value
// is ink), written a row at a time under hidden temporary names: the files
// take their names only when the task is kept whole, so a print that is
// killed, fails or is cancelled leaves no task file behind.
class ChannelImages {
public:
    ChannelImages();
    ~ChannelImages();
    ChannelImages(const ChannelImages&) = delete;
    ChannelImages& operator=(const ChannelImages&) = delete;

    // Claims the folder's next task number and creates every channel's image;
    // false when the folder cannot take them (Close then clears what was made).
    bool Create(const std::filesystem::path& folder, int channels, int width, int height,
                int bitsPerDot, double horRes, double verRes);
    // Writes row `y` of every channel from rows[c], `bytes` bytes each; a row
    // of no bytes stays blank.
    bool WriteRow(const unsigned char* const* rows, std::size_t bytes, int y);
    // Closes the images; a task kept gets its files under their names, one
    // not kept loses them. False when a kept task's files could not be
    // named (none of them then is).
    bool Close(bool keepFiles);
    // Why the last Create, WriteRow or Close failed, where there is more to
    // say than that it failed; empty otherwise. The whole text names the
    // folder or file; the brief one fits a library's short error text (a
    // printer-client library's holds 63 bytes) and names the file alone.
    // A failure of the system beneath keeps the file or folder it is about
    // and its OS error, for a printer to tell in its own words.
    struct Problem {
        std::string whole;
        std::string brief;
        std::filesystem::path file;
        int osError = 0;
        bool folder = false;  // the output folder could not be made or written
        bool empty() const { return whole.empty(); }
    };
    const Problem& LastProblem() const { return m_problem; }

private:
    struct Channel;

    Problem m_problem;
    int m_height = 0;
    std::vector<Channel> m_channels;
    std::filesystem::path m_claim;  // the task number's claim, while the task is written
};

}  // namespace orv::refplugin
