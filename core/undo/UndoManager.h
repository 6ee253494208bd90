#pragma once
// The image undo: keeps what rectangles (or palettes) of layer images held
// before an edit, so that Undo can put it back and Redo can apply the edit
// again. Records sit in a fixed ring; their bytes lie back to back in one
// pool used as a circular byte buffer, and old records are dropped only as
// far as a new one needs. One user action is one group.
//
// Records name their image by pointer, so whoever deletes a layer image or
// takes it out of its document calls DropImageRecords first.

#include <cstdint>
#include <memory>

#include "platform/WinTypes.h"

class CTiledImage;
class CImageToolkit;
class CProfile;

struct UndoRecord {
    CTiledImage* pImage = nullptr;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int bEdgeEnable = 0;       // the image's edge switch when saved
    int nKind = 0;             // 0 a pixel rectangle, 1 a palette
    std::int64_t nData = 0;    // offset of the bytes in the pool
    std::int64_t nLength = 0;  // bytes
    int nGroup = -1;           // -1: never used
};

class CUndoManager {
public:
    static constexpr int kRingSize = 5000;
    static constexpr int kDefaultPoolSize = 4194304;

    // toolkit: where the active layer comes from (null: the installed one at
    // each call); profile: the "Undo" settings (null: the application's).
    explicit CUndoManager(CImageToolkit* toolkit = nullptr, CProfile* profile = nullptr);
    ~CUndoManager();
    CUndoManager(const CUndoManager&) = delete;
    CUndoManager& operator=(const CUndoManager&) = delete;

    void Init();
    void Reset();
    void ClearHistory();
    int ResizePool(int size);
    void BeginGroup(int merge);
    void EndGroup();
    bool IsEmpty() const { return m_nHead == m_nTail; }
    bool IsFull() const { return (m_nHead + 1) % kRingSize == m_nTail; }

    // Rectangles: left, top, right, bottom (right and bottom exclusive, the
    // corners in either order). 0 saved; -1 nothing saved.
    int SaveRect(int left, int top, int right, int bottom);
    int SaveViewRect(int left, int top, int right, int bottom);
    int SavePolygonBounds(const POINT* points, int count, int margin, RECT* out);
    int SaveViewPolygonBounds(const POINT* points, int count, int margin, RECT* out);
    int SavePolygonBoundsEx(const POINT* points, int count, int leftMargin, int topMargin,
                            int rightMargin, int bottomMargin, RECT* out);
    int SaveRegion(const RECT& rect);
    int SavePalette();

    int Undo();
    int RestoreRecord();
    int Redo();

    // Takes every record of the image off the ring, undo and redo side alike.
    void DropImageRecords(const CTiledImage* image);

    int RecordCount() const { return (m_nHead - m_nTail + kRingSize) % kRingSize; }
    const UndoRecord& Record(int slot) const { return m_pRing[slot]; }

    // ---- Data ------------------------------------------------------------------------------

    int m_bEnlargeAllowed = 1;
    int m_nRedoCount = 0;
    int m_nGroup = 0;
    int m_nTail = 0;
    int m_nHead = 0;
    int m_bMerge = 0;
    int m_nPreviousPoolSize = kDefaultPoolSize;
    int m_bPoolEnlarged = 0;
    int m_nPoolSize = kDefaultPoolSize;
    std::unique_ptr<BYTE[]> m_pPool;
    std::int64_t m_nWritePos = 0;
    std::unique_ptr<UndoRecord[]> m_pRing;

private:
    CImageToolkit& Toolkit() const;
    static int Prev(int slot) { return (slot + kRingSize - 1) % kRingSize; }
    static int Next(int slot) { return (slot + 1) % kRingSize; }
    static std::int64_t LengthFor(int bits, int width, int height);
    BYTE* Bytes(const UndoRecord& record) const { return m_pPool.get() + record.nData; }
    void DropOldest() { m_nTail = Next(m_nTail); }
    // Finds room for length bytes (dropping old records); false after telling the user.
    bool PlaceRecord(std::int64_t length);
    // Pixel rectangle of the record in the layout of its bytes, read or written.
    static void Capture(CTiledImage& image, const UndoRecord& record, BYTE* out);
    static void WriteBack(CTiledImage& image, const UndoRecord& record, const BYTE* bytes);
    // Swaps the image's present state with the record's bytes; false when no
    // memory was left to keep the present state (the bytes are then written
    // only when writeWithoutCapture).
    bool Apply(UndoRecord& record, bool writeWithoutCapture);
    // Removes the slot at head (its redo followers move down one place).
    void RemoveHeadSlot();

    CImageToolkit* m_pToolkit;
    CProfile* m_pProfile;
};
