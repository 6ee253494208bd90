#pragma once
// Prepares the image files of a print job in the background so the band
// renderer can read any rectangle of them quickly. TIFF and BMP files are
// read in place; JPEG, PCX and XJS files are decoded ahead of the rendering
// into an XJT raster in a private folder of the scratch folder, whose first
// rows can be read while later ones are still decoded; other pictures, and
// the pages of PostScript, EPS and PDF documents rendered as their blocks
// print them, are saved there as a BMP; small pictures are held whole in memory.
// Files that are wanted are prepared, one after another, by a task on the
// executor of the queue's context; the renderer fetches rectangles and
// releases files once their blocks are done.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class CImageFile;
namespace orv {
struct CombineInks;
}
namespace orv::ps {
struct PsPrintPage;
}
class CRasterImage;
class CColorManager;

namespace orv {
class Context;
class TaskGroup;
}  // namespace orv

class CFilePrepQueue {
public:
    // Pictures below this many bytes (3 per pixel) are held in memory; the
    // larger limit applies to files used by more than kManyUsers blocks.
    static constexpr std::int64_t kMemoryLimit = 6291456;
    static constexpr std::int64_t kMemoryLimitShared = 12582912;
    static constexpr int kManyUsers = 10;

    // Makes the private folder (mode 0700, named after this process) in the
    // scratch folder and removes the folders that ended processes left there,
    // never a running print's, wherever it runs. Throws CFileException naming
    // the scratch folder when the folder cannot be made.
    explicit CFilePrepQueue(orv::Context& context);
    CFilePrepQueue(orv::Context& context, const std::filesystem::path& scratchFolder);
    // Stops the preparation (a running conversion ends first) and removes
    // every prepared file and the private folder; source files are never
    // removed.
    virtual ~CFilePrepQueue();
    CFilePrepQueue(const CFilePrepQueue&) = delete;
    CFilePrepQueue& operator=(const CFilePrepQueue&) = delete;

    // One more block uses the file (paths compare exactly).
    void Add(const std::string& path);
    // The key names a raster composed from separations by the recipe, not a
    // file: preparing it composes the ink raster (then Add it like a file).
    void AddCombined(const std::string& key, std::shared_ptr<const orv::CombineInks> recipe);
    // The key names a page of a PostScript, EPS or PDF document as a block
    // prints it: preparing it renders the page (then Add it like a file).
    void AddPostScriptPage(const std::string& key,
                           std::shared_ptr<const orv::ps::PsPrintPage> page);
    // The file is needed soon: it is prepared in the background.
    void Request(const std::string& path);
    // The rectangle (inclusive source pixels) of the prepared file, waiting
    // until its rows are there (not for the whole file when it is decoded
    // in bands); a failed preparation is thrown here (57349 for a PostScript
    // file named without its page). A source still read
    // that was removed or changed since its preparation began is refused,
    // naming the file. A rectangle outside a picture held in memory or read
    // in place is refused before any read (RectOutsidePicture).
    std::unique_ptr<CRasterImage> GetImage(const std::string& path, int left, int top, int right,
                                           int bottom);
    // One block less; the last one unprepares the file (a later request
    // prepares it again).
    void Release(const std::string& path);

    // What the queue holds of a file (tests and diagnostics).
    struct EntryState {
        int references = 0;
        bool ready = false;
        bool wanted = false;
        bool inMemory = false;
        bool failed = false;
        bool inPlace = false;  // rectangles are read from the source itself
        int rowsReady = 0;     // rows decoded so far while decoding in bands
        std::string preparedPath;
    };
    std::optional<EntryState> State(const std::string& path) const;
    const std::filesystem::path& Folder() const { return m_folder; }

    // The prefix of the private folders' names in the scratch folder.
    static constexpr const char* kFolderPrefix = "orvane-prep-";

    // Called on the preparing thread each time a band of a decoded file is
    // ready, with the rows ready and the picture's height (diagnostics and
    // tests; set before the first request).
    using BandHook = std::function<void(const std::string& path, int rows, int height)>;
    void SetBandHook(BandHook hook);
    // Asked while a page renders: true (the job stopped) ends the rendering,
    // and its readers get 57370. Empty: only the queue's own stop ends it.
    void SetStopCheck(std::function<bool()> stopped);

private:
    struct Entry;
    Entry* FindLocked(const std::string& path);
    const Entry* FindLocked(const std::string& path) const;
    Entry& FindOrAddLocked(const std::string& path);
    // The entry of a key that names a raster composed or rendered, not a file.
    Entry& FindOrAddKeyLocked(const std::string& key);
    Entry* NextWantedLocked();
    // A file became wanted: a preparing task is queued unless one is already.
    void StartPreparingLocked();
    // Prepares the wanted files until none is left (a task of the executor).
    void PrepareWanted();
    void Prepare(Entry& entry, std::unique_lock<std::mutex>& lock);
    void PrepareCombined(Entry& entry, std::unique_lock<std::mutex>& lock);
    void Unprepare(Entry& entry);
    void BandReady(Entry& entry, const std::string& prepared, bool early, int rows, int height);
    CColorManager& Colors() const;

    orv::Context& m_context;
    std::filesystem::path m_folder;
    int m_counter = 0;
    std::list<Entry> m_entries;  // front: newest
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    BandHook m_bandHook;
    std::function<bool()> m_stopCheck;
    bool m_stop = false;
    // A preparing task is queued or running.
    bool m_preparing = false;
    // The preparing task; the destructor waits for it.
    std::unique_ptr<orv::TaskGroup> m_tasks;
};
