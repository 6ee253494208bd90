#pragma once
// CUndoRedo: the print layout's history of editing steps. Each step keeps
// the action's type and value copies of the blocks it touched, taken before
// and after the action; Undo and Redo find those blocks again by their
// geometry and restore, remove or re-create them by the rules of the type.
// Images are never copied: re-created blocks share them with surviving
// blocks or load them again by path.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "layout/PrintBlock.h"

class CLayoutModel;

// The action types a step records.
enum UndoType : int {
    kUndoMove = 0,
    kUndoMoveMulti = 1,
    kUndoMirror = 2,
    kUndoSize = 3,
    kUndoTile = 4,
    kUndoRotate = 5,
    kUndoRotatePart = 6,
    kUndoDuplicate = 7,
    kUndoDuplicateTile = 8,
    kUndoCopyMulti = 9,
    kUndoDelete = 10,
    kUndoDeleteTile = 11,
    kUndoDeleteMulti = 12,
    kUndoAddImage = 13,
    kUndoImport = 14,
    kUndoAlign = 15,
    kUndoGroup = 16,
    kUndoUngroup = 17,
    kUndoGroupSize = 18,
    kUndoGroupRotate90 = 19,
    kUndoGroupRotate180 = 20,
    kUndoGroupRotate270 = 21,
    kUndoDuplicateGroup = 22,
    kUndoDeleteGroup = 23,
    kUndoRepeat = 24,
    kUndoColorCombine = 25,
    kUndoCrop = 26,
    kUndoImageMargin = 27,
    kUndoRepeatLayout = 28,
    kUndoCropGroup = 29,
    kUndoCardSample = 30,
    kUndoPrintMarks = 31,
    kUndoPictureBox = 32,
};

// A value copy of one block's own state: no images, file or list links;
// the attached blocks only as set or empty.
struct UndoBlockSnapshot {
    double m_dResolution = 0;
    PixelRect m_rcCrop;
    double m_dX = 0;
    double m_dY = 0;
    double m_dWidth = 0;
    double m_dHeight = 0;
    std::int32_t m_nDisplayRotation = 0;
    std::int32_t m_bMirror = 0;
    PixelRect m_rcFull;
    double m_dFullWidth = 0;
    double m_dFullHeight = 0;
    std::int32_t m_nX = 0;
    std::int32_t m_nY = 0;
    std::int32_t m_nWidth = 0;
    std::int32_t m_nHeight = 0;
    std::int32_t m_nRotation = 0;
    double m_dTileOverlapX = 0;
    double m_dTileOverlapY = 0;
    std::int32_t m_nPsPixelWidth = 0;
    std::int32_t m_nPsPixelHeight = 0;
    double m_dPsPageWidth = 0;
    double m_dPsPageHeight = 0;
    std::int32_t m_nPage = -1;
    std::int32_t m_nGroup = 0;
    std::int32_t m_bRepeat = 0;
    std::int32_t m_nCombineMode = 0;
    std::int32_t m_nBarPatchWidth = 0;
    std::int32_t m_nBarPatchHeight = 0;
    std::int32_t m_nBarFontSize = 0;
    std::int32_t m_nBarPatchSpace = 0;
    std::int32_t m_nBarLabelSpace = 0;
    std::int32_t m_nBarSide = 0;
    double m_dBarDistance = 0;
    std::int32_t m_bIsColorBar = 0;
    PixelRect m_rcUncropped;
    double m_dUncroppedWidth = 0;
    double m_dUncroppedHeight = 0;
    double m_dMarginLeft = 0;
    double m_dMarginRight = 0;
    double m_dMarginTop = 0;
    double m_dMarginBottom = 0;
    std::int32_t m_bIsMark = 0;
    std::int32_t m_bMarks = 0;
    std::int32_t m_bUseEmbedProfile = 0;
    std::int32_t m_bPictureBox = 0;
    std::vector<std::int32_t> m_pEarlierGroups;
    std::vector<ColorCombineItem> m_pCombineItems;
    std::vector<BYTE> m_pInks;
    MappedColorList m_pMappedColors;
    bool m_bHadColorBar = false;
    bool m_bHadHeadMark = false;
    bool m_bHadFootMark = false;
    std::optional<std::string> m_path;  // only where the step keeps the path
    int m_nDeleteKind = 0;              // the multi-delete steps' tile relation

    bool HadMarks() const { return m_bHadHeadMark || m_bHadFootMark; }
};

// A list of snapshots, the one taken last first.
using SnapshotList = std::deque<UndoBlockSnapshot>;

struct UndoStep {
    int nType = 0;
    SnapshotList pBefore;
    SnapshotList pAfter;
    SnapshotList pExtra;  // removed tiles of the touched tile group
    int bUntiled = 1;     // the step's block was in no tile group when it began
};

class CUndoRedo {
public:
    static constexpr int kMaxSteps = 1000;

    explicit CUndoRedo(CLayoutModel& model);

    // Opens the step at m_nUndo (never clearing what that slot already
    // collected) and takes the type's before copies; redo steps are dropped.
    void BeginStep(int type);
    // Takes the open step's after copies and makes it undoable.
    void EndStep();
    // Forgets an open step whose action changed nothing.
    void CancelStep();
    void Undo();
    void Redo();
    void Clear();

    bool CanUndo() const { return m_nUndo > 0; }
    bool CanRedo() const { return m_nRedo > 0; }
    // A slot no step has reached yet reads as an empty step.
    const UndoStep& Step(int index) const;

    std::int32_t m_nRedo = 0;
    std::int32_t m_nUndo = 0;

    // ---- Snapshot services ---------------------------------------------------------
    static UndoBlockSnapshot SnapshotBlock(const PrintBlock& b);
    static void RestoreBlock(const UndoBlockSnapshot& s, PrintBlock& b, bool withGroups);
    PrintBlock* FindBlock(const UndoBlockSnapshot& s) const;
    PrintBlock* FindRemovedTile(const UndoBlockSnapshot& s) const;

private:
    UndoStep& Current();
    void TakeBefore(UndoStep& step);
    void TakeAfter(UndoStep& step);
    void TileRule(UndoStep& step, bool withPath);
    void DeleteTileRule(UndoStep& step);
    void MultiDeleteRule(UndoStep& step);
    void ImportRule(UndoStep& step);
    void Push(SnapshotList& list, const PrintBlock& b, bool withPath = false);
    void PushGroupMates(SnapshotList& list, const PrintBlock& b);
    void PushMultiSelection(SnapshotList& list, bool lastToFirst, bool withMates);

    // The rules: `undo` is true for Undo. Return false to skip the usual scroll.
    bool Apply(UndoStep& step, bool undo);
    void RestorePositions(UndoStep& step, bool pictureBox);
    void RestoreMultiPositions(UndoStep& step);
    void UndoSizeOrCrop(UndoStep& step, int turnBack);
    void RebuildFromBefore(UndoStep& step, bool redo);
    void UndoDelete(UndoStep& step);
    void UndoDeleteTile(UndoStep& step);
    void UndoDeleteMulti(UndoStep& step);
    bool UndoAddImage(UndoStep& step);
    void RedoAddImage(UndoStep& step);
    void RotateGroupStep(UndoStep& step, bool undo);
    void RepeatLayoutStep(UndoStep& step, bool deleteMates);
    void ColorCombineStep(UndoStep& step);
    void CardSampleStep(UndoStep& step);
    void PrintMarksStep(UndoStep& step);

    // Re-creation of blocks that no longer exist.
    PrintBlock* NewBlock(const UndoBlockSnapshot& s, bool removedTile = false);
    void ShareImagesOf(PrintBlock& n, const PrintBlock& source);
    // Images by path: shared with a block of that file, else loaded. False
    // when the file cannot be loaded (reported once; the block is dropped).
    bool ImagesByPath(PrintBlock& n, const std::string& path);
    void RecreateBlocks(const SnapshotList& before, const SnapshotList& extra, int untiled);
    void NewMarksFor(PrintBlock& b, const UndoBlockSnapshot& s);
    void RecreateBlockMarks(PrintBlock& b);
    void RecreateGroupMarks();
    void ReplaceBlockMarks(PrintBlock& b);
    void ReplaceGroupMarks();
    void ReplaceSelectionMarks();
    void AppendToMultiSelection(PrintBlock* b, bool everyBlock);
    void ReleaseRemovedTile(const UndoBlockSnapshot& s, PrintBlock* newTile);
    PrintBlock* ReimportPages(const SnapshotList& pages, const std::string& path);

    CLayoutModel& m_model;
    std::vector<UndoStep> m_pSteps;
};
