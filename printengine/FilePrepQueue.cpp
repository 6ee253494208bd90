#include "printengine/FilePrepQueue.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <system_error>
#include <vector>

#include "color/ColorManager.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "imageio/RasterImage.h"
#include "imageio/TiffReader.h"
#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/CrashReporter.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "printengine/CombineInks.h"

namespace {

// Whether a process with that id still runs (a process of another user counts).
bool ProcessRuns(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

void RemoveQuietly(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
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
    std::unique_ptr<CImageFile> reader;
    std::exception_ptr failure;
    bool busy = false;  // the worker prepares it right now
    // The recipe of a raster composed from separations; null for a file.
    std::shared_ptr<const orv::CombineInks> combine;
};

CFilePrepQueue::CFilePrepQueue(orv::Context& context)
    : CFilePrepQueue(context, orv::ScratchFolder()) {}

CFilePrepQueue::CFilePrepQueue(orv::Context& context, const std::filesystem::path& scratchFolder)
    : m_context(context) {
    RemoveFolderOfEndedProcesses(scratchFolder);
    std::string templ =
        (scratchFolder / orv::FormatC("%s%d-XXXXXX", kFolderPrefix, static_cast<int>(::getpid())))
            .string();
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    // mkdtemp makes the folder readable by its owner only (0700).
    if (::mkdtemp(name.data()) == nullptr) {
        throw CFileException(CFileException::genericException, errno, templ);
    }
    m_folder = name.data();
    try {
        m_worker = std::thread([this] {
            orv::InstallCrashStack();
            Run();
        });
    } catch (const std::system_error&) {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
        throw;
    }
}

CFilePrepQueue::~CFilePrepQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
    for (Entry& e : m_entries) {
        e.reader.reset();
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

void CFilePrepQueue::RemoveFolderOfEndedProcesses(const std::filesystem::path& scratch) {
    std::error_code ec;
    const std::string prefix = kFolderPrefix;
    for (std::filesystem::directory_iterator it(scratch, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const char* first = name.data() + prefix.size();
        const char* last = name.data() + name.size();
        int pid = 0;
        const auto [ptr, rc] = std::from_chars(first, last, pid);
        if (rc != std::errc() || ptr == last || *ptr != '-') {
            continue;
        }
        struct stat st {};
        // Only our own folders, never through a link.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid()) {
            continue;
        }
        if (!ProcessRuns(static_cast<pid_t>(pid))) {
            std::error_code rm;
            std::filesystem::remove_all(it->path(), rm);
        }
    }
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

void CFilePrepQueue::AddCombined(const std::string& key,
                                 std::shared_ptr<const orv::CombineInks> recipe) {
    std::lock_guard lock(m_mutex);
    Entry* e = FindLocked(key);
    if (e == nullptr) {
        e = &FindOrAddLocked(key);
        // Add counts the block that uses it.
        e->references = 0;
    }
    e->combine = std::move(recipe);
}

void CFilePrepQueue::Request(const std::string& path) {
    {
        std::lock_guard lock(m_mutex);
        FindOrAddLocked(path).wanted = true;
    }
    m_changed.notify_all();
}

void CFilePrepQueue::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || NextWantedLocked() != nullptr; });
        if (m_stop) {
            return;
        }
        Entry& entry = *NextWantedLocked();
        entry.busy = true;
        Prepare(entry, lock);
        entry.busy = false;
        lock.unlock();
        m_changed.notify_all();
        lock.lock();
    }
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
    const std::string source = entry.source;
    const int references = entry.references;
    const std::string base = (m_folder / orv::FormatC("temp%d", m_counter)).string();
    lock.unlock();

    std::string prepared;
    std::unique_ptr<CRasterImage> raster;
    std::exception_ptr failure;
    int slot = -1;
    bool madeFile = false;
    try {
        const int type = GetImageFileType(source);
        CImageFile codec(m_context);
        codec.m_bShowProgress = 0;
        // A PostScript page is rendered by an import that asks its questions
        // on the screen: it cannot be prepared on this worker.
        if (type == kFileTypePostScript || type == kFileTypeNone) {
            throw ErrorId(kErrFileType);
        }
        // The formats the codec converts directly report their size first;
        // the others (Photoshop, C08, layer and raster files) are loaded as
        // a picture and saved as BMP, and their size is the picture's.
        const bool direct = type == kFileTypePcx || type == kFileTypeTiff || type == kFileTypeBmp ||
                            type == kFileTypeJpeg || type == kFileTypeXjs;
        int width = 0;
        int height = 0;
        if (direct) {
            codec.ReadInfo(source, type);
            width = codec.m_nWidth;
            height = codec.m_nHeight;
        }
        // A fresh codec converts: the information read may keep its file open.
        CImageFile converter(m_context);
        converter.m_bShowProgress = 0;
        switch (type) {
            case kFileTypePcx:
                prepared = base + ".XJT";
                madeFile = true;
                converter.ConvertPcxToXjt(source, prepared);
                break;
            case kFileTypeTiff: {
                prepared = base + ".XJT";
                madeFile = true;
                CTiffReader tiff(m_context);
                tiff.m_bShowProgress = 0;
                if (tiff.ConvertToXjt(source, prepared) == 0) {
                    throw ErrorId(kErrNotSupportFormat);
                }
                break;
            }
            case kFileTypeBmp:
                prepared = source;
                break;
            case kFileTypeJpeg:
                prepared = base + ".XJT";
                madeFile = true;
                converter.ConvertJpegToXjt(source, prepared);
                break;
            case kFileTypeXjs:
                prepared = base + ".XJT";
                madeFile = true;
                converter.ConvertXjsToXjt(source, prepared);
                break;
            default: {
                prepared = base + ".bmp";
                madeFile = true;
                CTiledImage image;
                converter.LoadImageNoRaster(source, image, 0);
                width = image.m_nWidth;
                height = image.m_nHeight;
                CImageFile writer(m_context);
                writer.m_bShowProgress = 0;
                writer.SaveImage(prepared, image, kFileTypeBmp);
                break;
            }
        }
        const std::int64_t bytes = static_cast<std::int64_t>(width) * height * 3;
        const bool inMemory =
            bytes < kMemoryLimit || (bytes < kMemoryLimitShared && references > kManyUsers);
        if (inMemory) {
            CImageFile reader(m_context);
            reader.m_bShowProgress = 0;
            raster = reader.LoadRaster(prepared, 0, 0, width - 1, height - 1);
            reader.CloseXjt();
            if (!raster->Profile().empty()) {
                slot = Colors().AddEmbeddedProfile(raster->Profile());
                raster->m_nProfileSlot = slot;
            }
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
    entry.prepared = prepared;
    if (raster) {
        entry.raster = std::move(raster);
        entry.slot = slot;
        entry.inMemory = true;
    }
    entry.ready = true;
}

std::unique_ptr<CRasterImage> CFilePrepQueue::GetImage(const std::string& path, int left, int top,
                                                       int right, int bottom) {
    std::unique_lock lock(m_mutex);
    Entry* e = &FindOrAddLocked(path);
    if (!e->wanted) {
        e->wanted = true;
        lock.unlock();
        m_changed.notify_all();
        lock.lock();
        e = FindLocked(path);
    }
    m_changed.wait(lock, [&] { return m_stop || e->ready || e->failure; });
    if (e->failure) {
        std::rethrow_exception(e->failure);
    }
    if (!e->ready) {
        throw ErrorId(kErrFileType);
    }
    if (e->inMemory) {
        const CRasterImage& whole = *e->raster;
        if (left < 0 || top < 0 || right >= whole.Width() || bottom >= whole.Height() ||
            left > right || top > bottom) {
            throw ErrorId(57368);
        }
        auto part = whole.Crop(left, top, right, bottom, 1);
        part->m_nProfileSlot = e->slot;
        return part;
    }
    // Only the preparing worker of the engine reads rectangles, so the reader
    // is used outside the lock while the queue's worker may convert others.
    if (e->firstUse) {
        e->reader = std::make_unique<CImageFile>(m_context);
        e->reader->m_bShowProgress = 0;
        e->firstUse = false;
        CImageFile* reader = e->reader.get();
        const std::string prepared = e->prepared;
        lock.unlock();
        auto part = reader->LoadRaster(prepared, left, top, right, bottom);
        int slot = -1;
        if (!part->Profile().empty()) {
            slot = Colors().AddEmbeddedProfile(part->Profile());
        }
        lock.lock();
        e->slot = slot;
        part->m_nProfileSlot = slot;
        return part;
    }
    CImageFile* reader = e->reader.get();
    const std::string prepared = e->prepared;
    const int slot = e->slot;
    lock.unlock();
    auto part = reader->LoadRaster(prepared, left, top, right, bottom);
    part->m_nProfileSlot = slot;
    return part;
}

void CFilePrepQueue::Unprepare(Entry& e) {
    e.reader.reset();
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
    s.preparedPath = e->prepared;
    return s;
}
