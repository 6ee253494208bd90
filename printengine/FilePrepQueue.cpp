#include "printengine/FilePrepQueue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "color/ColorManager.h"
#include "core/tiles/TiledImage.h"
#include "imageio/BandReadAhead.h"
#include "imageio/ImageFile.h"
#include "imageio/RasterImage.h"
#include "imageio/formats/ImageFormat.h"
#include "imageio/formats/TiffReader.h"
#include "imageio/formats/XjtFormat.h"
#include "imageio/postscript/PsImport.h"
#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Errors.h"
#include "platform/Executor.h"
#include "platform/Paths.h"
#include "platform/ProcessFolders.h"
#include "printengine/BandRender.h"
#include "printengine/CombineInks.h"
#include "printengine/ProgressiveRaster.h"

namespace {

void RemoveQuietly(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// String-table id of the message for a picture changed while it was read.
constexpr int kErrSourceChanged = 62250;

// What tells a file apart from the one that was there before.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file now; throws the named file error when it is gone.
FileStamp StampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        throw CFileException(err == ENOENT || err == ENOTDIR ? CFileException::fileNotFound
                                                             : CFileException::genericException,
                             err, path);
    }
    FileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = st.st_mtim.tv_nsec;
    return stamp;
}

// Rows read from a source that was replaced or rewritten would mix two
// pictures: the job stops with the file's name instead.
void CheckUnchanged(const std::string& path, const FileStamp& stamp) {
    if (!(StampOf(path) == stamp)) {
        throw ErrorId(kErrSourceChanged, {path});
    }
}

}  // namespace

struct CFilePrepQueue::Entry {
    std::unique_ptr<CRasterImage> raster;
    std::string source;
    std::string prepared;
    bool ready = false;
    bool wanted = false;
    bool inMemory = false;
    int references = 0;
    int slot = -1;
    bool firstUse = true;
    // Rectangles of a raster file (BMP, XJT), the next band's read ahead.
    std::unique_ptr<orv::CBandReadAhead> reader;
    std::exception_ptr failure;
    bool busy = false;  // the worker prepares it right now
    // The recipe of a raster composed from separations; null for a file.
    std::shared_ptr<const orv::CombineInks> combine;
    // The page a PostScript document's block prints; null for a picture.
    std::shared_ptr<const orv::ps::PsPrintPage> psPage;
    // A TIFF whose rectangles are read straight from the source.
    std::unique_ptr<CTiffReader> tiff;
    bool inPlace = false;  // the source itself is read (TIFF, BMP)
    // The size of a source read in place, as its header gives it.
    int width = 0;
    int height = 0;
    bool decoding = false;  // rows of the prepared file are being decoded
    int rowsReady = 0;      // rows of the prepared file that can be read
    FileStamp stamp;        // the source when its preparation began
    // One rectangle at a time through the entry's reader (its file position
    // and decoder state are its own).
    std::mutex readLock;
};

CFilePrepQueue::CFilePrepQueue(orv::Context& context)
    : CFilePrepQueue(context, orv::ScratchFolder()) {}

CFilePrepQueue::CFilePrepQueue(orv::Context& context, const std::filesystem::path& scratchFolder)
    : m_context(context) {
    // A folder left by a program that ended is removed; one of a print that
    // runs, here or in another container sharing the scratch folder, stays.
    orv::RemoveFoldersOfEndedProcesses(scratchFolder, kFolderPrefix);
    std::error_code notMade;
    m_folder = orv::MakeProcessFolder(scratchFolder, kFolderPrefix, notMade);
    if (m_folder.empty()) {
        throw CFileException(CFileException::genericException, notMade.value(),
                             scratchFolder.string());
    }
    m_tasks = std::make_unique<orv::TaskGroup>(orv::ExecutorOf(context));
}

CFilePrepQueue::~CFilePrepQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    // A conversion under way ends first; a task not yet started finds the stop.
    m_tasks.reset();
    for (Entry& e : m_entries) {
        e.reader.reset();
        e.tiff.reset();
        if (!e.prepared.empty() && e.prepared != e.source) {
            RemoveQuietly(e.prepared);
        }
        if (e.slot > 0) {
            Colors().FreeEmbeddedProfile(e.slot);
        }
        e.raster.reset();
    }
    m_entries.clear();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

CColorManager& CFilePrepQueue::Colors() const {
    return CurrentColorManager(m_context);
}

CFilePrepQueue::Entry* CFilePrepQueue::FindLocked(const std::string& path) {
    for (Entry& e : m_entries) {
        if (e.source == path) {
            return &e;
        }
    }
    return nullptr;
}

const CFilePrepQueue::Entry* CFilePrepQueue::FindLocked(const std::string& path) const {
    for (const Entry& e : m_entries) {
        if (e.source == path) {
            return &e;
        }
    }
    return nullptr;
}

CFilePrepQueue::Entry& CFilePrepQueue::FindOrAddLocked(const std::string& path) {
    if (Entry* e = FindLocked(path)) {
        return *e;
    }
    m_entries.emplace_front();
    Entry& e = m_entries.front();
    e.source = path;
    e.references = 1;
    return e;
}

CFilePrepQueue::Entry* CFilePrepQueue::NextWantedLocked() {
    for (Entry& e : m_entries) {
        if (e.wanted && !e.ready && !e.failure) {
            return &e;
        }
    }
    return nullptr;
}

void CFilePrepQueue::Add(const std::string& path) {
    std::lock_guard lock(m_mutex);
    if (Entry* e = FindLocked(path)) {
        ++e->references;
        return;
    }
    FindOrAddLocked(path);
}

CFilePrepQueue::Entry& CFilePrepQueue::FindOrAddKeyLocked(const std::string& key) {
    Entry* e = FindLocked(key);
    if (e == nullptr) {
        e = &FindOrAddLocked(key);
        // Add counts the block that uses it.
        e->references = 0;
    }
    return *e;
}

void CFilePrepQueue::AddCombined(const std::string& key,
                                 std::shared_ptr<const orv::CombineInks> recipe) {
    std::lock_guard lock(m_mutex);
    FindOrAddKeyLocked(key).combine = std::move(recipe);
}

void CFilePrepQueue::AddPostScriptPage(const std::string& key,
                                       std::shared_ptr<const orv::ps::PsPrintPage> page) {
    std::lock_guard lock(m_mutex);
    FindOrAddKeyLocked(key).psPage = std::move(page);
}

void CFilePrepQueue::Request(const std::string& path) {
    {
        std::lock_guard lock(m_mutex);
        FindOrAddLocked(path).wanted = true;
        StartPreparingLocked();
    }
    m_changed.notify_all();
}

void CFilePrepQueue::StartPreparingLocked() {
    if (m_preparing || m_stop || NextWantedLocked() == nullptr) {
        return;
    }
    m_preparing = true;
    m_tasks->Run([this] { PrepareWanted(); });
}

void CFilePrepQueue::PrepareWanted() {
    std::unique_lock lock(m_mutex);
    for (Entry* entry = NextWantedLocked(); entry != nullptr && !m_stop;
         entry = NextWantedLocked()) {
        entry->busy = true;
        try {
            Prepare(*entry, lock);
        } catch (...) {
            // Only the bookkeeping around a preparation can throw here (its
            // work records its own failure): the file fails, the next goes on.
            if (!lock.owns_lock()) {
                lock.lock();
            }
            entry->failure = std::current_exception();
        }
        entry->busy = false;
        lock.unlock();
        m_changed.notify_all();
        lock.lock();
    }
    m_preparing = false;
}

void CFilePrepQueue::PrepareCombined(Entry& entry, std::unique_lock<std::mutex>& lock) {
    const std::shared_ptr<const orv::CombineInks> combine = entry.combine;
    const int references = entry.references;
    const std::string prepared = (m_folder / orv::FormatC("temp%d", m_counter)).string() + ".XJT";
    lock.unlock();

    std::unique_ptr<CRasterImage> raster;
    std::exception_ptr failure;
    bool madeFile = false;
    try {
        raster = orv::ComposeCombinedRaster(m_context, *combine);
        const auto bytes = static_cast<std::int64_t>(raster->PixelBytes());
        // A large raster waits in a file like a converted picture.
        if (!(bytes < kMemoryLimit || (bytes < kMemoryLimitShared && references > kManyUsers))) {
            madeFile = true;
            CImageFile writer(m_context);
            writer.m_bShowProgress = 0;
            writer.SaveRaster(prepared, *raster);
            raster.reset();
        }
    } catch (...) {
        failure = std::current_exception();
        raster.reset();
        if (madeFile) {
            RemoveQuietly(prepared);
        }
    }

    lock.lock();
    if (madeFile) {
        ++m_counter;
    }
    if (failure) {
        entry.failure = failure;
        return;
    }
    if (raster) {
        entry.raster = std::move(raster);
        entry.inMemory = true;
    } else {
        entry.prepared = prepared;
    }
    entry.ready = true;
}

void CFilePrepQueue::Prepare(Entry& entry, std::unique_lock<std::mutex>& lock) {
    if (entry.combine) {
        PrepareCombined(entry, lock);
        return;
    }
    const std::shared_ptr<const orv::ps::PsPrintPage> psPage = entry.psPage;
    const std::string source = psPage ? psPage->path : entry.source;
    const int references = entry.references;
    const std::string base = (m_folder / orv::FormatC("temp%d", m_counter)).string();
    lock.unlock();

    std::string prepared;
    std::unique_ptr<CRasterImage> raster;
    std::unique_ptr<CTiffReader> tiff;
    std::exception_ptr failure;
    FileStamp stamp;
    int slot = -1;
    bool madeFile = false;
    bool inPlace = false;
    int width = 0;
    int height = 0;
    try {
        stamp = StampOf(source);
        lock.lock();
        entry.stamp = stamp;
        lock.unlock();
        CImageFile codec(m_context);
        codec.m_bShowProgress = 0;
        const std::optional<orv::ImageFormat> format = codec.Formats().FindFile(source);
        // A document of pages prints the page its block shows, at the
        // resolution it was laid out at: named alone, it has none.
        if (!format || (format->pageDocument && !psPage)) {
            throw ErrorId(kErrFileType);
        }
        // The formats read in place or by bands report their size first; the
        // others are loaded as a picture and saved as BMP, and their size is
        // the picture's.
        const orv::PrintSource how = format->printSource;
        if (how != orv::PrintSource::Picture) {
            codec.ReadInfo(source, format->type);
            width = codec.m_nWidth;
            height = codec.m_nHeight;
        }
        const auto holdInMemory = [&] {
            const std::int64_t bytes = static_cast<std::int64_t>(width) * height * 3;
            return bytes < kMemoryLimit || (bytes < kMemoryLimitShared && references > kManyUsers);
        };
        // A fresh codec converts: the information read may keep its file open.
        CImageFile converter(m_context);
        converter.m_bShowProgress = 0;
        // Rows of a conversion are read while later rows are decoded, unless
        // the picture is small enough to be held whole once converted.
        const bool early = !holdInMemory();
        CProgressiveRaster bands(base + ".XJT", [&](int rows, int rasterHeight) {
            BandReady(entry, base + ".XJT", early, rows, rasterHeight);
        });
        const auto convertInBands = [&](auto convert) {
            prepared = base + ".XJT";
            madeFile = true;
            {
                orv::ScopedRasterRowSink rowsToBands(bands);
                convert();
            }
            if (!bands.Begun()) {
                throw ErrorId(kErrFileBadData);
            }
            // The decoder read the source from start to end: a change while
            // it did would leave rows of two pictures.
            CheckUnchanged(source, stamp);
        };
        switch (how) {
            case orv::PrintSource::Bands:
                convertInBands([&] { (converter.*format->convertToXjt)(source, prepared); });
                break;
            case orv::PrintSource::TiffInPlace: {
                tiff = std::make_unique<CTiffReader>(m_context);
                tiff->m_bShowProgress = 0;
                bool upright = false;
                try {
                    upright = tiff->OpenRects(source);
                } catch (const ErrorId&) {
                    throw ErrorId(kErrNotSupportFormat);
                }
                if (upright) {
                    prepared = source;
                    inPlace = true;
                    break;
                }
                // A picture stored turned is read whole and written upright.
                tiff.reset();
                prepared = base + ".XJT";
                madeFile = true;
                CTiffReader turned(m_context);
                turned.m_bShowProgress = 0;
                if (turned.ConvertToXjt(source, prepared) == 0) {
                    throw ErrorId(kErrNotSupportFormat);
                }
                break;
            }
            case orv::PrintSource::InPlace:
                prepared = source;
                inPlace = true;
                break;
            case orv::PrintSource::Picture: {
                prepared = base + ".bmp";
                madeFile = true;
                std::unique_ptr<CTiledImage> image;
                if (psPage) {
                    // Rendered here, on this worker: a stopping queue or job ends it.
                    image = orv::ps::RenderPsPrintPage(
                        *psPage, orv::ps::LoadPsImportSettings(*m_context.Profile()), [this] {
                            std::lock_guard stopping(m_mutex);
                            return m_stop || (m_stopCheck && m_stopCheck());
                        });
                } else {
                    image = std::make_unique<CTiledImage>();
                    converter.LoadImageNoRaster(source, *image, 0);
                }
                width = image->m_nWidth;
                height = image->m_nHeight;
                CImageFile writer(m_context);
                writer.m_bShowProgress = 0;
                writer.SaveImage(prepared, *image, kFileTypeBmp);
                break;
            }
        }
        if (holdInMemory()) {
            if (tiff) {
                raster = tiff->ReadRect(0, 0, static_cast<int>(tiff->m_nWidth) - 1,
                                        static_cast<int>(tiff->m_nHeight) - 1);
                tiff.reset();
            } else {
                CImageFile reader(m_context);
                reader.m_bShowProgress = 0;
                raster = reader.LoadRaster(prepared, 0, 0, width - 1, height - 1);
                reader.CloseXjt();
            }
            inPlace = false;
            if (!raster->Profile().empty()) {
                slot = Colors().AddEmbeddedProfile(raster->Profile());
                raster->m_nProfileSlot = slot;
            }
        }
    } catch (...) {
        failure = std::current_exception();
        raster.reset();
        tiff.reset();
        if (madeFile) {
            RemoveQuietly(prepared);
        }
    }

    lock.lock();
    if (madeFile) {
        ++m_counter;
    }
    entry.decoding = false;
    if (failure) {
        entry.failure = failure;
        entry.prepared.clear();
        return;
    }
    entry.prepared = prepared;
    entry.stamp = stamp;
    entry.inPlace = inPlace;
    if (inPlace) {
        entry.width = tiff ? static_cast<int>(tiff->m_nWidth) : width;
        entry.height = tiff ? static_cast<int>(tiff->m_nHeight) : height;
    }
    entry.tiff = std::move(tiff);
    if (raster) {
        entry.raster = std::move(raster);
        entry.slot = slot;
        entry.inMemory = true;
    }
    entry.ready = true;
}

void CFilePrepQueue::BandReady(Entry& entry, const std::string& prepared, bool early, int rows,
                               int height) {
    BandHook hook;
    {
        std::lock_guard lock(m_mutex);
        if (early) {
            entry.prepared = prepared;
            entry.decoding = true;
            entry.rowsReady = rows;
        }
        hook = m_bandHook;
    }
    m_changed.notify_all();
    if (hook) {
        hook(entry.source, rows, height);
    }
}

void CFilePrepQueue::SetBandHook(BandHook hook) {
    std::lock_guard lock(m_mutex);
    m_bandHook = std::move(hook);
}

void CFilePrepQueue::SetStopCheck(std::function<bool()> stopped) {
    std::lock_guard lock(m_mutex);
    m_stopCheck = std::move(stopped);
}

std::unique_ptr<CRasterImage> CFilePrepQueue::GetImage(const std::string& path, int left, int top,
                                                       int right, int bottom) {
    std::unique_lock lock(m_mutex);
    Entry* e = &FindOrAddLocked(path);
    if (!e->wanted) {
        e->wanted = true;
        StartPreparingLocked();
    }
    // Rows of a file decoded in bands are read as soon as they are there.
    m_changed.wait(lock, [&] {
        return m_stop || e->ready || e->failure || (e->decoding && e->rowsReady > bottom);
    });
    if (e->failure) {
        std::rethrow_exception(e->failure);
    }
    if (!e->ready && !e->decoding) {
        throw ErrorId(kErrFileType);
    }
    // A rectangle outside a picture of known size is refused before any read.
    const auto refuseOutside = [&](std::int64_t w, std::int64_t h) {
        if (left < 0 || top < 0 || right >= w || bottom >= h || left > right || top > bottom) {
            throw RectOutsidePicture();
        }
    };
    if (e->inMemory) {
        const CRasterImage& whole = *e->raster;
        refuseOutside(whole.Width(), whole.Height());
        auto part = whole.Crop(left, top, right, bottom, 1);
        part->m_nProfileSlot = e->slot;
        return part;
    }
    // Only the preparing worker of the engine reads rectangles, so the reader
    // is used outside the lock while the queue's worker may convert others.
    const bool checkSource = e->inPlace || e->decoding;
    const bool inPlace = e->inPlace;
    const int width = e->width;
    const int height = e->height;
    const FileStamp stamp = e->stamp;
    const bool firstUse = e->firstUse;
    if (firstUse && !e->tiff) {
        e->reader = std::make_unique<orv::CBandReadAhead>(m_context, e->prepared);
    }
    e->firstUse = false;
    orv::CBandReadAhead* reader = e->reader.get();
    CTiffReader* tiff = e->tiff.get();
    // Rows past those decoded so far may not be in the file yet.
    const bool readAhead = e->ready;
    int slot = e->slot;
    lock.unlock();
    if (checkSource) {
        CheckUnchanged(path, stamp);
    }
    if (inPlace) {
        refuseOutside(width, height);
    }
    std::unique_lock reading(e->readLock);
    auto part = tiff != nullptr ? tiff->ReadRect(left, top, right, bottom)
                                : reader->ReadRect(left, top, right, bottom, readAhead);
    reading.unlock();
    if (firstUse) {
        slot = -1;
        if (!part->Profile().empty()) {
            slot = Colors().AddEmbeddedProfile(part->Profile());
        }
        lock.lock();
        e->slot = slot;
        lock.unlock();
    }
    part->m_nProfileSlot = slot;
    return part;
}

void CFilePrepQueue::Unprepare(Entry& e) {
    e.reader.reset();
    e.tiff.reset();
    e.inPlace = false;
    e.width = 0;
    e.height = 0;
    e.decoding = false;
    e.rowsReady = 0;
    if (!e.prepared.empty() && e.prepared != e.source) {
        RemoveQuietly(e.prepared);
    }
    if (e.slot > 0) {
        Colors().FreeEmbeddedProfile(e.slot);
    }
    e.raster.reset();
    e.slot = -1;
    e.prepared.clear();
    e.ready = false;
    e.wanted = false;
    e.inMemory = false;
    e.firstUse = true;
    e.failure = nullptr;
}

void CFilePrepQueue::Release(const std::string& path) {
    std::lock_guard lock(m_mutex);
    Entry* e = FindLocked(path);
    if (e == nullptr) {
        return;
    }
    const int before = e->references--;
    if (before <= 1 && !e->busy) {
        Unprepare(*e);
    }
}

std::optional<CFilePrepQueue::EntryState> CFilePrepQueue::State(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    const Entry* e = FindLocked(path);
    if (e == nullptr) {
        return std::nullopt;
    }
    EntryState s;
    s.references = e->references;
    s.ready = e->ready;
    s.wanted = e->wanted;
    s.inMemory = e->inMemory;
    s.failed = static_cast<bool>(e->failure);
    s.inPlace = e->inPlace;
    s.rowsReady = e->rowsReady;
    s.preparedPath = e->prepared;
    return s;
}
