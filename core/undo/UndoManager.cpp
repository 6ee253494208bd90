/*
 * Saves what an edit is about to change and swaps it back on demand. The save calls end in
 * SaveRegion or SavePalette, which empty the redo side, get pool space from PlaceRecord and fill
 * the ring slot at m_nHead. Slots from m_nTail up to m_nHead are the undo side, and the
 * m_nRedoCount slots from m_nHead on are the redo side. Undoing moves m_nHead back and has Apply
 * exchange the record's bytes with the image, so the same record then serves Redo. Init has to run
 * before the first save, since without a pool nothing is saved.
 */
#include "core/undo/UndoManager.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "core/ops/ImageToolkit.h"
#include "core/tiles/BitOps.h"
#include "core/tiles/TiledImage.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

namespace {

constexpr int kMemoryOutMessage = 74;  // "Undo:Warning\n Memory Out"
constexpr int kInvisibleLayerMessage = 108;

// Restores an image's edge switch when the write-back is done.
class EdgeSwitch {
public:
    EdgeSwitch(CTiledImage& image, int value) : m_image(image), m_saved(image.m_bEdgeEnable) {
        image.m_bEdgeEnable = value;
    }
    ~EdgeSwitch() { m_image.m_bEdgeEnable = m_saved; }
    EdgeSwitch(const EdgeSwitch&) = delete;
    EdgeSwitch& operator=(const EdgeSwitch&) = delete;

private:
    CTiledImage& m_image;
    int m_saved;
};

// Gives null where plain new would throw. A negative size is refused first, as the cast would turn
// it into a huge one.
std::unique_ptr<BYTE[]> TryAllocate(std::int64_t size) {
    if (size < 0) {
        return nullptr;
    }
    return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[static_cast<std::size_t>(size)]);
}

}  // namespace

CUndoManager::CUndoManager(CImageToolkit* toolkit, CProfile* profile)
    : m_pRing(std::make_unique<UndoRecord[]>(kRingSize)),
      m_pToolkit(toolkit),
      m_pProfile(profile) {}

CUndoManager::~CUndoManager() = default;

CImageToolkit& CUndoManager::Toolkit() const {
    return m_pToolkit != nullptr ? *m_pToolkit : ImageToolkit();
}

// Has to agree with the layout Capture writes: whole bytes per row at 1 bit, unpadded rows
// otherwise. A 10 x 3 rectangle takes 6 bytes at 1 bit, 30 at 8 bits and 91 at 24, of which
// Capture fills 90.
std::int64_t CUndoManager::LengthFor(int bits, int width, int height) {
    const std::int64_t w = width;
    const std::int64_t h = height;
    switch (bits) {
        case 1:
            return h * ((w + 7) / 8);
        case 8:
            return w * h;
        default:
            return w * h * 3 + 1;
    }
}

// ---- Pool and ring -----------------------------------------------------------------------------

void CUndoManager::Init() {
    const auto read = [&](const char* key, int fallback) {
        return m_pProfile != nullptr ? m_pProfile->GetProfileInt("Undo", key, fallback)
                                     : GetProfileInt("Undo", key, fallback);
    };
    int size = read("UndoSize", kDefaultPoolSize);
    m_bEnlargeAllowed = read("EnablaeAdd", 1) == 1 ? 1 : 0;
    if (size <= 0) {
        size = kDefaultPoolSize;
    }
    m_pPool.reset();
    // Halves the request until memory is found, 4194304 then 2097152 and so on. If even one byte
    // is refused, the pool stays null with size 0 and the save calls return -1.
    while (!(m_pPool = TryAllocate(size)) && size > 1) {
        size /= 2;
    }
    m_nPoolSize = m_pPool ? size : 0;
    m_nPreviousPoolSize = m_nPoolSize;
    // Cleared before Reset, which would otherwise free the new pool and allocate it again.
    m_bPoolEnlarged = 0;
    Reset();
}

void CUndoManager::Reset() {
    if (m_bPoolEnlarged) {
        // Resizing loses the stored bytes, so the records that point to them are cleared in the
        // same call.
        ResizePool(m_nPreviousPoolSize);
    }
    m_bPoolEnlarged = 0;
    m_nRedoCount = 0;
    m_bMerge = 0;
    m_nHead = m_nTail = 0;
}

void CUndoManager::ClearHistory() {
    m_nHead = m_nTail = 0;
    m_nRedoCount = 0;
}

int CUndoManager::ResizePool(int size) {
    const int old = m_nPoolSize;
    // The old pool is freed before the new one is requested, so the two never need memory
    // together. Its bytes are lost, and callers have to empty the history too. If size can't be
    // had the old size is tried; the result is what was obtained, 0 for no pool.
    m_pPool.reset();
    int obtained = size;
    m_pPool = TryAllocate(size);
    if (!m_pPool) {
        obtained = old;
        m_pPool = TryAllocate(old);
        if (!m_pPool) {
            obtained = 0;
        }
    }
    m_nPoolSize = obtained;
    m_bPoolEnlarged = 0;
    return obtained;
}

// A fresh number closes the previous group, so Undo stops between the two. The redo side goes even
// if the action then saves nothing. With merge 1, SaveRegion joins the group's rectangles where it
// can.
void CUndoManager::BeginGroup(int merge) {
    ++m_nGroup;
    m_nRedoCount = 0;
    m_bMerge = merge;
}

void CUndoManager::EndGroup() {
    m_bMerge = 0;
}

// Sets m_nWritePos to the start of length free bytes in one piece. A record is not split across
// the pool's end, so one too long for the space left there starts at 0.
bool CUndoManager::PlaceRecord(std::int64_t length) {
    if (length > m_nPoolSize) {
        if (!m_bEnlargeAllowed || length > INT_MAX) {
            ShowResString(kMemoryOutMessage);
            return false;
        }
        ClearHistory();
        m_nPreviousPoolSize = m_nPoolSize;
        // Short of the length also when not even the old size came back: the
        // pool may then be gone altogether.
        if (ResizePool(static_cast<int>(length)) < length) {
            ShowResString(kMemoryOutMessage);
            return false;
        }
        m_bPoolEnlarged = 1;
        m_nWritePos = 0;
        return true;
    }
    if (IsEmpty()) {
        m_nWritePos = 0;
        return true;
    }
    const UndoRecord& newest = m_pRing[Prev(m_nHead)];
    const std::int64_t end = newest.nData + newest.nLength;
    const std::int64_t oldestStart = m_pRing[m_nTail].nData;
    // Records are laid down in ring order, so those of the wrapped-around
    // stretch start below the oldest record's start.
    const auto oldestWrapped = [&] { return m_pRing[m_nTail].nData < oldestStart; };
    const auto dropAtLeast = [&](std::int64_t bytes) {
        std::int64_t dropped = 0;
        while (dropped < bytes && !IsEmpty()) {
            dropped += m_pRing[m_nTail].nLength;
            DropOldest();
        }
    };
    // Not wrapped: the records lie between oldestStart and end. In a pool of 100 with records from
    // 20 to 90, a length of 10 goes to 90. A length of 15 goes to 0, and oldest records are
    // dropped until 15 bytes have gone, so a remaining one starts at 35 or beyond.
    if (oldestStart < end) {
        if (m_nPoolSize - end >= length) {
            m_nWritePos = end;
        } else {
            m_nWritePos = 0;
            dropAtLeast(length);
        }
        return true;
    }
    // Wrapped: the newest records lie below the oldest. In a pool of 100 with the newest ending at
    // 60, a length of 50 can't fit above it, so the whole upper stretch is dropped, then enough of
    // the lower one to clear 0 to 50.
    if (m_nPoolSize - end < length) {
        while (!IsEmpty() && !oldestWrapped()) {
            DropOldest();
        }
        m_nWritePos = 0;
        dropAtLeast(length);
        return true;
    }
    // Here the space from end to the pool's end is long enough, so dropping the oldest widens the
    // gap. Once the oldest is a wrapped record, everything above end is free and the loop can
    // stop, whatever gap says.
    std::int64_t gap = oldestStart - end;
    while (gap < length && !IsEmpty()) {
        if (oldestWrapped()) {
            break;
        }
        gap += m_pRing[m_nTail].nLength;
        DropOldest();
    }
    m_nWritePos = end;
    return true;
}

// ---- Saving
// --------------------------------------------------------------------------------------

void CUndoManager::Capture(CTiledImage& image, const UndoRecord& record, BYTE* out) {
    const int w = record.width;
    // The layout follows the image's depth at this moment, not one kept in the record, so an image
    // has to keep its depth while it has records; WriteBack makes the same choice.
    if (image.m_nBits == 1) {
        const auto rowBytes = static_cast<std::size_t>((w + 7) / 8);
        std::vector<BYTE> row(static_cast<std::size_t>(w));
        for (int r = 0; r < record.height; ++r) {
            image.GetSegmentPadded(record.x, record.y + r, w, row.data(), 0xFF);
            BYTE* packed = out + rowBytes * static_cast<std::size_t>(r);
            // The pool still holds old bytes, so the row is cleared first and bits the packing
            // does not set are 0.
            std::memset(packed, 0, rowBytes);
            FlagsToBits(packed, row.data(), 0, w);
        }
        return;
    }
    const int bpp = image.m_nBits == 24 ? 3 : 1;
    const std::size_t stride = static_cast<std::size_t>(w) * bpp;
    for (int r = 0; r < record.height; ++r) {
        image.GetSegmentPadded(record.x, record.y + r, w,
                               out + stride * static_cast<std::size_t>(r),
                               bpp == 3 ? 0xFFFFFF : 0xFF);
    }
}

void CUndoManager::WriteBack(CTiledImage& image, const UndoRecord& record, const BYTE* bytes) {
    const int w = record.width;
    if (image.m_nBits == 1) {
        const auto rowBytes = static_cast<std::size_t>((w + 7) / 8);
        std::vector<BYTE> row(static_cast<std::size_t>(w));
        for (int r = 0; r < record.height; ++r) {
            BitsToFlags(row.data(), bytes + rowBytes * static_cast<std::size_t>(r), 0, w);
            image.PutSegment(record.x, record.y + r, w, row.data());
        }
        return;
    }
    const int bpp = image.m_nBits == 24 ? 3 : 1;
    const std::size_t stride = static_cast<std::size_t>(w) * bpp;
    for (int r = 0; r < record.height; ++r) {
        image.PutSegment(record.x, record.y + r, w, bytes + stride * static_cast<std::size_t>(r));
    }
}

int CUndoManager::SaveRect(int left, int top, int right, int bottom) {
    return SaveRegion(RECT{left, top, right, bottom});
}

int CUndoManager::SaveViewRect(int left, int top, int right, int bottom) {
    POINT a{};
    POINT b{};
    CImageToolkit& toolkit = Toolkit();
    // SaveRegion sorts the corners, so a view that swaps them on conversion still gives a proper
    // rectangle.
    if (toolkit.ViewPointToLayerImage(POINT{left, top}, a) < 0 ||
        toolkit.ViewPointToLayerImage(POINT{right, bottom}, b) < 0) {
        return -1;
    }
    return SaveRegion(RECT{a.x, a.y, b.x, b.y});
}

namespace {

// Right and bottom are the largest coordinates themselves, while SaveRegion leaves out its right
// and bottom edge. For x from 3 to 7, a margin of 1 is the least that saves column 7.
bool BoundingBox(const POINT* points, int count, RECT& box) {
    if (points == nullptr || count <= 0) {
        return false;
    }
    box = RECT{points[0].x, points[0].y, points[0].x, points[0].y};
    for (int i = 1; i < count; ++i) {
        box.left = std::min(box.left, points[i].x);
        box.top = std::min(box.top, points[i].y);
        box.right = std::max(box.right, points[i].x);
        box.bottom = std::max(box.bottom, points[i].y);
    }
    return true;
}

}  // namespace

int CUndoManager::SavePolygonBounds(const POINT* points, int count, int margin, RECT* out) {
    RECT box;
    if (!BoundingBox(points, count, box)) {
        return -1;
    }
    box = RECT{box.left - margin, box.top - margin, box.right + margin, box.bottom + margin};
    // The caller gets the box before clipping, even if the save then returns -1.
    if (out != nullptr) {
        *out = box;
    }
    return SaveRegion(box);
}

int CUndoManager::SaveViewPolygonBounds(const POINT* points, int count, int margin, RECT* out) {
    RECT box;
    if (!BoundingBox(points, count, box)) {
        return -1;
    }
    // The margin counts in view coordinates, and so does the box handed out; SaveViewRect converts
    // afterwards.
    box = RECT{box.left - margin, box.top - margin, box.right + margin, box.bottom + margin};
    if (out != nullptr) {
        *out = box;
    }
    return SaveViewRect(box.left, box.top, box.right, box.bottom);
}

int CUndoManager::SavePolygonBoundsEx(const POINT* points, int count, int leftMargin, int topMargin,
                                      int rightMargin, int bottomMargin, RECT* out) {
    RECT box;
    if (!BoundingBox(points, count, box)) {
        return -1;
    }
    // One pixel is added to each margin: with margins of 0, x from 3 to 7 gives 2 to 8, which
    // saves columns 2 to 7.
    box = RECT{box.left - leftMargin - 1, box.top - topMargin - 1, box.right + rightMargin + 1,
               box.bottom + bottomMargin + 1};
    if (out != nullptr) {
        *out = box;
    }
    return SaveRegion(box);
}

// Call before the edit, since the pixels are read as they stand. In a merging group the newest
// record is taken off the ring and replaced by one for the union of both rectangles.
int CUndoManager::SaveRegion(const RECT& rect) {
    CTiledImage* image = Toolkit().GetActiveImage();
    if (image == nullptr || !m_pPool) {
        return -1;
    }
    image->m_bModified = 1;
    int x = std::min(rect.left, rect.right);
    int y = std::min(rect.top, rect.bottom);
    int w = std::max(rect.left, rect.right) - x;
    int h = std::max(rect.top, rect.bottom) - y;
    if (image->ClipRect(x, y, w, h) == 0) {
        return -1;
    }
    if (w > image->m_nWidth && h > image->m_nHeight) {
        w = image->m_nWidth;
        h = image->m_nHeight;
    }
    const int bits = image->m_nBits;
    std::int64_t length = LengthFor(bits, w, h);
    // A new record takes the slot the redo side starts at.
    m_nRedoCount = 0;

    UndoRecord previous;
    std::unique_ptr<BYTE[]> previousBytes;
    if (m_bMerge == 1 && !IsEmpty()) {
        const UndoRecord& newest = m_pRing[Prev(m_nHead)];
        if (newest.nGroup == m_nGroup && newest.pImage == image && newest.nKind == 0) {
            const int ux = std::min(newest.x, x);
            const int uy = std::min(newest.y, y);
            const int uw = std::max(newest.x + newest.width, x + w) - ux;
            const int uh = std::max(newest.y + newest.height, y + h) - uy;
            const std::int64_t unionLength = LengthFor(bits, uw, uh);
            // With the union no longer than the pool, PlaceRecord can neither fail nor clear the
            // history once the newest record has been taken off.
            if (uw <= image->m_nWidth && uh <= image->m_nHeight && unionLength <= m_nPoolSize) {
                // The earlier bytes are moved out because the union may be placed over them.
                // Without memory for that, the rectangle becomes a record of its own, and Undo
                // still ends at the older state, as it works newest first.
                previousBytes = TryAllocate(newest.nLength);
                if (previousBytes) {
                    previous = newest;
                    std::memcpy(previousBytes.get(), Bytes(newest),
                                static_cast<std::size_t>(newest.nLength));
                    x = ux;
                    y = uy;
                    w = uw;
                    h = uh;
                    length = unionLength;
                    m_nHead = Prev(m_nHead);
                }
            }
        }
    }

    // One slot stays free, since with all in use m_nHead would equal m_nTail, which means empty:
    // 5000 slots hold 4999 records.
    if (IsFull()) {
        DropOldest();
    }
    if (!PlaceRecord(length)) {
        return -1;
    }
    UndoRecord& record = m_pRing[m_nHead];
    record.nData = m_nWritePos;
    record.nLength = length;
    record.x = x;
    record.y = y;
    record.width = w;
    record.height = h;
    record.pImage = image;
    record.nKind = 0;
    record.nGroup = m_nGroup;
    Capture(*image, record, Bytes(record));
    record.bEdgeEnable = image->m_bEdgeEnable;
    m_nHead = Next(m_nHead);

    if (previousBytes) {
        // Inside the earlier rectangle the record keeps the state from before the group.
        BYTE* dst = Bytes(record);
        // Capture read the union from an image that may already be edited, so the earlier bytes go
        // over it. Neither offset is negative, as x and y are the smaller corners.
        const int dx = previous.x - x;
        const int dy = previous.y - y;
        const BYTE* src = previousBytes.get();
        if (bits == 1) {
            const std::int64_t unionRow = (w + 7) / 8;
            const std::int64_t previousRow = (previous.width + 7) / 8;
            for (int r = 0; r < previous.height; ++r) {
                // The earlier row may start inside a byte of the union row: dx 10 means byte 1,
                // bit 2.
                CopyBitRun(dst + (dy + r) * unionRow + dx / 8, src + r * previousRow, dx % 8, 0,
                           previous.width);
            }
        } else {
            const int bpp = bits == 24 ? 3 : 1;
            const std::int64_t unionStride = std::int64_t{w} * bpp;
            const std::int64_t previousStride = std::int64_t{previous.width} * bpp;
            for (int r = 0; r < previous.height; ++r) {
                std::memcpy(dst + (dy + r) * unionStride + std::int64_t{dx} * bpp,
                            src + r * previousStride, static_cast<std::size_t>(previousStride));
            }
        }
    }
    return 0;
}

int CUndoManager::SavePalette() {
    CTiledImage* image = Toolkit().GetActiveImage();
    if (image == nullptr || image->m_nBits == 24 || !m_pPool) {
        return -1;
    }
    image->m_bModified = 1;
    m_nRedoCount = 0;
    if (IsFull()) {
        DropOldest();
    }
    // Two or 256 entries of four bytes each.
    const std::int64_t length = image->m_nBits == 1 ? 8 : 1024;
    if (!PlaceRecord(length)) {
        return -1;
    }
    UndoRecord& record = m_pRing[m_nHead];
    record.nData = m_nWritePos;
    record.nLength = length;
    record.x = record.y = record.width = record.height = 0;
    record.pImage = image;
    record.nKind = 1;
    record.nGroup = m_nGroup;
    std::memcpy(Bytes(record), image->m_pPalette, static_cast<std::size_t>(length));
    record.bEdgeEnable = image->m_bEdgeEnable;
    m_nHead = Next(m_nHead);
    m_nWritePos += length;
    return 0;
}

// ---- Undo and redo
// ---------------------------------------------------------------------------------

bool CUndoManager::Apply(UndoRecord& record, bool writeWithoutCapture) {
    CTiledImage& image = *record.pImage;
    BYTE* bytes = Bytes(record);
    if (record.nKind == 1) {
        // Swapping in place leaves the replaced palette in the record for the opposite step and
        // needs no extra memory.
        std::swap_ranges(bytes, bytes + record.nLength, reinterpret_cast<BYTE*>(image.m_pPalette));
        if (ILayersPanel* panel = Toolkit().App().m_pLayersPanel) {
            panel->InvalidateLayerWindow(false);
        }
        return true;
    }
    const EdgeSwitch edge(image, record.bEdgeEnable);
    // The present pixels need a block of their own: they must be read before the image is
    // overwritten, and the record's bytes must be written back before they are replaced.
    std::unique_ptr<BYTE[]> present = TryAllocate(record.nLength);
    if (!present) {
        // Undo passes true and still restores the image, though the step can't be redone; Redo
        // passes false and leaves the image alone.
        if (writeWithoutCapture) {
            WriteBack(image, record, bytes);
        }
        return false;
    }
    Capture(image, record, present.get());
    WriteBack(image, record, bytes);
    std::memcpy(bytes, present.get(), static_cast<std::size_t>(record.nLength));
    return true;
}

void CUndoManager::RemoveHeadSlot() {
    // RestoreRecord calls this with m_nHead already moved back and m_nRedoCount not yet raised, so
    // the redo records are the slots just after m_nHead.
    int slot = m_nHead;
    for (int i = 0; i < m_nRedoCount; ++i) {
        m_pRing[slot] = m_pRing[Next(slot)];
        slot = Next(slot);
    }
    m_pRing[slot] = UndoRecord{};
}

// Goes newest first until the group number changes, so overlapping rectangles end at their oldest
// state. Cancel part way returns -1 with the earlier steps already undone.
int CUndoManager::Undo() {
    if (IsEmpty()) {
        return -1;
    }
    const int group = m_pRing[Prev(m_nHead)].nGroup;
    do {
        const int result = RestoreRecord();
        if (result != 0) {
            return result;
        }
    } while (!IsEmpty() && m_pRing[Prev(m_nHead)].nGroup == group);
    return 0;
}

int CUndoManager::RestoreRecord() {
    if (IsEmpty()) {
        return -1;
    }
    CImageToolkit& toolkit = Toolkit();
    const UndoRecord& newest = m_pRing[Prev(m_nHead)];
    const bool isLayer = toolkit.IsActiveDocumentLayer(newest.pImage) == 1;
    bool discard = false;
    if (toolkit.IsLayerSelectedInView(newest.pImage) == 0) {
        // Yes restores anyway, No drops the record unused, and Cancel leaves before the ring
        // changes, so the record can be undone later.
        switch (ShowMessageBox(LoadString(kInvisibleLayerMessage), MB_YESNOCANCEL)) {
            case IDYES:
                break;
            case IDNO:
                discard = true;
                break;
            default:
                return -1;
        }
    }
    m_nHead = Prev(m_nHead);
    // A record that is not written back still holds the state from before the
    // edit; kept on the redo side it would undo rather than redo, so it goes.
    if (discard || !isLayer) {
        RemoveHeadSlot();
    } else {
        ++m_nRedoCount;
        if (!Apply(m_pRing[m_nHead], true)) {
            // The record still holds the old state and the later redo steps build on this one, so
            // the whole redo side goes.
            m_nRedoCount = 0;
        }
    }
    toolkit.InvalidateView(toolkit.App().g_pActiveView, true);
    return 0;
}

int CUndoManager::Redo() {
    if (m_nRedoCount == 0) {
        return -1;
    }
    CImageToolkit& toolkit = Toolkit();
    CTiledImage* active = toolkit.GetActiveImage();
    if (active == nullptr || m_pRing[m_nHead].pImage != active) {
        return -1;
    }
    const int group = m_pRing[m_nHead].nGroup;
    do {
        if (!Apply(m_pRing[m_nHead], false)) {
            // Without memory to keep the present state the record stays as it is.
            m_nRedoCount = 0;
            break;
        }
        // The swap has put the state from before the edit back into the record, so moving m_nHead
        // past it makes it an undo record again.
        m_nHead = Next(m_nHead);
        --m_nRedoCount;
    } while (m_nRedoCount > 0 && m_pRing[m_nHead].nGroup == group);
    toolkit.InvalidateView(toolkit.App().g_pActiveView, true);
    return 0;
}

// Closes the ring up in place from m_nTail; write never overtakes read, so no kept record is
// overwritten unread. Dropping A from undo records A, B, A and redo record B leaves one on each
// side, with m_nHead one past m_nTail. Pool bytes stay put, and PlaceRecord still works because
// the kept offsets keep their order.
void CUndoManager::DropImageRecords(const CTiledImage* image) {
    const int live = RecordCount();
    const int total = live + m_nRedoCount;
    int write = m_nTail;
    int keptLive = 0;
    int keptRedo = 0;
    int read = m_nTail;
    for (int i = 0; i < total; ++i, read = Next(read)) {
        if (m_pRing[read].pImage == image) {
            continue;
        }
        m_pRing[write] = m_pRing[read];
        write = Next(write);
        (i < live ? keptLive : keptRedo)++;
    }
    // Blanked so that the vacated slots no longer point to an image.
    for (int slot = write, i = keptLive + keptRedo; i < total; ++i, slot = Next(slot)) {
        m_pRing[slot] = UndoRecord{};
    }
    m_nHead = (m_nTail + keptLive) % kRingSize;
    m_nRedoCount = keptRedo;
}
