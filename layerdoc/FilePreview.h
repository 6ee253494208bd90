#pragma once
// What the file dialog with preview and the preview windows decide without
// a window: the file type's pattern and extension, the extension a typed
// name is given, the preview of a picture file (its thumbnail, or the whole
// picture fitted into 100 x 100) with its information line, the list the
// thumbnail browser shows, the fitting of pictures into windows, and the
// two copies of a preview window's picture whose rows above a progress row
// show inverted. widgets/MyFileDialog and widgets/PreviewWnd are the windows.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

class CTiledImage;

namespace orv {

constexpr int kStrPreviewInfo = 60;  // "%d X %d %2d bit"

struct FileFilter {
    std::string text;
    std::string pattern;  // "*.tif" or several joined by ";"
};

// The pattern and extension of filter number index (0 and 1 the first): the
// patterns of one format's names give the first one's extension, a pattern
// of several formats "*.*" and no extension.
struct FilterChoice {
    std::string pattern;
    std::string extension;  // without the dot; empty for several formats
};
FilterChoice ChooseFilter(const std::vector<FileFilter>& filters, int index);

// The file name with its extension replaced by extension (a name without a
// "." gets one); unchanged when the name or the extension is empty.
std::string ForceExtension(const std::string& name, const std::string& extension);

// Whether a file name matches a pattern like "*.tif" (case-insensitive) or "*.*".
bool MatchesPattern(const std::string& name, const std::string& pattern);

// A picture shown in a preview: 24-bit pixels blue, green, red, rows top
// first, packed.
struct PreviewPicture {
    int width = 0;
    int height = 0;
    std::vector<BYTE> pixels;
};

// The preview of a picture file: the thumbnail when the file has one, else
// the whole picture loaded reduced and fitted into 100 x 100; the info text
// "%d X %d %2d bit". ok is false (grey square, no text) for a file that
// cannot be read or a type without a header reader.
struct FilePreview {
    bool ok = false;
    bool fromThumbnail = false;
    PreviewPicture picture;
    std::string info;
};
FilePreview ReadFilePreview(const std::filesystem::path& path);

// The size a picture is fitted to inside a box of side 100 (integer
// arithmetic, the longer side 100).
void FitInto100(int width, int height, int& fittedWidth, int& fittedHeight);
// The fitted size of an image in a client area, keeping its proportions.
void FitIntoClient(int width, int height, int clientWidth, int clientHeight, int& fittedWidth,
                   int& fittedHeight);
// An image drawn fitted into a bitmap: 24-bit, rows top first, packed.
PreviewPicture RenderFitted(const CTiledImage& image, int fittedWidth, int fittedHeight);
// A rectangle of an image drawn into a width x height bitmap the same way.
PreviewPicture RenderRect(const CTiledImage& image, int left, int top, int sourceWidth,
                          int sourceHeight, int width, int height);

// The thumbnail browser's lists: every file of a folder matching the pattern
// that has a thumbnail, with its info text; the largest thumbnail size; the
// entry named like the current file (without regard to case), else -1.
struct BrowseEntry {
    std::string name;
    std::string info;
    PreviewPicture thumbnail;
};
struct BrowseList {
    std::vector<BrowseEntry> entries;
    int maxWidth = 0;
    int maxHeight = 0;
    int selected = -1;
};
BrowseList CollectBrowseEntries(const std::filesystem::path& folder, const std::string& pattern,
                                const std::string& currentName);

// The picture rectangle of a w x h picture inside a client area.
RECT FitPreviewRect(int width, int height, int clientWidth, int clientHeight);

// The two copies of a preview window's picture. SetImage runs on the GUI
// thread, SetProgressRow on any; a mutex serialises them and the busy flag
// makes painting and further rows skip while one of them changes the copies.
class CPreviewCopies {
public:
    // Called after every change (from the thread that made it): the window
    // queues a repaint.
    std::function<void()> m_requestRepaint;

    // pixels null: the window is cleared.
    void SetImage(const BYTE* pixels, int width, int height, bool progress, int clientWidth,
                  int clientHeight);
    void SetProgressRow(int row);

    // For painting: the display copy and the picture rectangle; false while
    // busy or without a picture. framePending is taken (reset) by the call.
    bool Snapshot(PreviewPicture& out, RECT& rect, bool& framePending);
    bool Busy() const { return m_busy.load(); }
    int ProgressRow() const;

private:
    void Update(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    std::atomic<bool> m_busy{false};
    PreviewPicture m_source;
    PreviewPicture m_display;
    bool m_hasPicture = false;
    bool m_progress = false;
    bool m_framePending = false;
    int m_row = 0;
    int m_previousRow = 0;
    RECT m_rect{};
};

}  // namespace orv
