#include "printers/pluginkit/ReferencePlugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "printers/OutputTaskNumber.h"

namespace orv::refplugin {

namespace fs = std::filesystem;

fs::path LibraryFolder(void* anyFunction) {
    Dl_info info{};
    if (::dladdr(anyFunction, &info) != 0 && info.dli_fname) {
        return fs::path(info.dli_fname).parent_path();
    }
    return fs::current_path();
}

int ToInt(const std::string& v, int fallback) {
    int out = fallback;
    std::from_chars(v.data(), v.data() + v.size(), out);
    return out;
}

double ToDouble(const std::string& v, double fallback) {
    double out = fallback;
    std::from_chars(v.data(), v.data() + v.size(), out);
    return out;
}

fs::path SettingsFile(const char* environmentName, const fs::path& besideLibrary) {
    const char* env = std::getenv(environmentName);
    return env && *env ? fs::path(env) : besideLibrary;
}

void ReadSettings(
    const fs::path& file,
    const std::function<void(const std::string& key, const std::string& value)>& apply) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto eq = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == ';' || eq == std::string::npos) {
            continue;
        }
        apply(line.substr(0, eq), line.substr(eq + 1));
    }
}

void AppendLog(const fs::path& folder, const char* format, va_list args) {
    std::error_code ec;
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
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

bool ChannelImages::Create(const fs::path& folder, int channels, int width, int height,
                           int bitsPerDot, double horRes, double verRes) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Earlier tasks in the folder, of this program or another, stay as they are.
    m_problem = {};
    bool usedUp = false;
    const int task = ClaimTaskNumber(folder, &usedUp);
    if (task == 0) {
        if (usedUp) {
            m_problem = {"the task numbers of " + folder.string() +
                             " are used up: move its task files to another folder",
                         "the output folder's task numbers are used up"};
        }
        return false;
    }
    for (int c = 0; c < channels; ++c) {
        const fs::path path = TaskChannelFile(folder, task, c);
        TIFF* t = TIFFOpen(path.c_str(), "w");
        if (t == nullptr) {
            return false;
        }
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bitsPerDot));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(1));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(64));
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(horRes));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(verRes));
        m_images.emplace_back(t);
        m_paths.push_back(path);
    }
    m_height = height;
    return true;
}

bool ChannelImages::WriteRow(const unsigned char* const* rows, std::size_t bytes, int y) {
    std::vector<unsigned char> row(std::max<std::size_t>(bytes, 1), 0);
    for (std::size_t c = 0; c < m_images.size(); ++c) {
        if (bytes > 0) {
            std::memcpy(row.data(), rows[c], bytes);
        }
        // The last row writes the whole image out, so that a write that
        // fails (a full disk, a file-size limit) fails a row, never the
        // close, which nobody hears of.
        errno = 0;
        if (TIFFWriteScanline(m_images[c].get(), row.data(), static_cast<std::uint32_t>(y), 0) <
                0 ||
            (y == m_height - 1 && TIFFFlush(m_images[c].get()) == 0)) {
            const int error = errno;
            const std::string cause = error != 0 ? std::string(": ") + std::strerror(error) : "";
            m_problem = {"cannot write " + m_paths[c].string() + cause,
                         "cannot write " + m_paths[c].filename().string() + cause};
            return false;
        }
    }
    return true;
}

void ChannelImages::Close(bool keepFiles) {
    m_images.clear();  // closes the files
    if (!keepFiles) {
        for (const auto& p : m_paths) {
            std::error_code ec;
            fs::remove(p, ec);
        }
    }
    m_paths.clear();
}

}  // namespace orv::refplugin
