#pragma once
// CUndoRedo: the print layout's history of editing steps. Each step keeps
// the action's type and value copies of the blocks it touched, taken before
// and after the action; Undo and Redo find those blocks again by their
// geometry and restore, remove or re-create them by the rules of the type.
// Images are never copied: re-created blocks share them with surviving
// blocks or load them again by path.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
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
// the attached blocks only as set or empty. Which values a snapshot takes
// and gives back is said by the block's field table (BlockFields.h).
struct UndoBlockSnapshot : PrintBlockValues {
    bool m_bHadColorBar = false;
    bool m_bHadHeadMark = false;
    bool m_bHadFootMark = false;
    std::optional<std::string> m_path;  // only where the step keeps the path
    int m_nDeleteKind = 0;              // the multi-delete steps' tile relation

    bool HadMarks() const { return m_bHadHeadMark || m_bHadFootMark; }
};

// What a step keeps of the layout; each type's rule is a row of a table.
enum class UndoKeep : int;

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
    // Keeps in list what a type's rule names, before or after the action.
    void Take(UndoStep& step, SnapshotList& list, UndoKeep keep);
    void TileRule(UndoStep& step, bool withPath);
    void DeleteTileRule(UndoStep& step);
    void MultiDeleteRule(UndoStep& step);
    void ImportRule(UndoStep& step);
    void Push(SnapshotList& list, const PrintBlock& b, bool withPath = false);
    void PushGroupMates(SnapshotList& list, const PrintBlock& b);
    void PushTileMatesThenSelf(SnapshotList& list, const PrintBlock& b, bool withPath);
    void PushMultiSelection(SnapshotList& list, bool lastToFirst, bool withMates);

    // Runs the step's rule, then swaps its copies for the way back.
    void Replay(UndoStep& step, bool undo);
    // Runs the rule of the step's type; false skips the usual scroll.
    bool Apply(UndoStep& step, bool undo);

    // Each type's row of what a step keeps before and after its action.
    struct KeepRule {
        UndoKeep before;
        UndoKeep after;
    };
    static const std::array<KeepRule, kUndoPictureBox + 1> kKeepRules;
    // Each type's rule, which takes the step back (`undo`) or forward again
    // and returns false where the usual scroll to the selection must not
    // follow.
    using ReplayRule = bool (CUndoRedo::*)(UndoStep& step, bool undo);
    static const std::array<ReplayRule, kUndoPictureBox + 1> kReplayRules;

    // The rules of the table.
    bool MoveStep(UndoStep& step, bool undo);
    bool PictureBoxStep(UndoStep& step, bool undo);
    bool ImageMarginStep(UndoStep& step, bool undo);
    bool MultiMoveStep(UndoStep& step, bool undo);
    bool MirrorStep(UndoStep& step, bool undo);
    bool SizeStep(UndoStep& step, bool undo);
    bool CropStep(UndoStep& step, bool undo);
    bool TileStep(UndoStep& step, bool undo);
    bool RotateStep(UndoStep& step, bool undo);
    bool RotatePartStep(UndoStep& step, bool undo);
    bool DuplicateStep(UndoStep& step, bool undo);
    bool CopyMultiStep(UndoStep& step, bool undo);
    bool DeleteStep(UndoStep& step, bool undo);
    bool DeleteTileStep(UndoStep& step, bool undo);
    bool DeleteMultiStep(UndoStep& step, bool undo);
    bool AddImageStep(UndoStep& step, bool undo);
    bool ImportStep(UndoStep& step, bool undo);
    bool GroupStep(UndoStep& step, bool undo);
    bool GroupSizeStep(UndoStep& step, bool undo);
    bool RotateGroupStep(UndoStep& step, bool undo);
    bool DuplicateGroupStep(UndoStep& step, bool undo);
    bool RepeatStep(UndoStep& step, bool undo);
    bool RepeatSetStep(UndoStep& step, bool undo);
    bool ColorCombineStep(UndoStep& step, bool undo);
    bool CardSampleStep(UndoStep& step, bool undo);
    bool PrintMarksStep(UndoStep& step, bool undo);

    // What the rules share.
    void RestorePositions(UndoStep& step, bool pictureBox);
    void RestoreMultiPositions(UndoStep& step);
    void UndoSizeOrCrop(UndoStep& step, int turnBack);
    void RebuildFromBefore(UndoStep& step, bool redo);
    void UndoDelete(UndoStep& step);
    void UndoDeleteTile(UndoStep& step);
    void UndoDeleteMulti(UndoStep& step);
    bool UndoAddImage(UndoStep& step);
    void RedoAddImage(UndoStep& step);
    void RepeatLayoutStep(UndoStep& step, bool deleteMates);
    PrintBlock* FirstAfter(const UndoStep& step) const;
    // The multi-selection becomes the blocks the copies name (firstLast: the
    // first copy's block last).
    void MultiSelectFrom(const SnapshotList& list, bool firstLast);
    // The block the step ended on; null when either list is empty or the
    // block is gone.
    PrintBlock* StepBlock(const UndoStep& step) const;
    // The blocks the after copies name, each with its before copy, from index from on.
    using BlockPairs = std::vector<std::pair<PrintBlock*, const UndoBlockSnapshot*>>;
    BlockPairs PairBlocks(const UndoStep& step, std::size_t from) const;
    // Every block of a page the copies name takes that page's copy.
    void RestorePages(const SnapshotList& pages);
    void DropAttachedBlocks(PrintBlock& b);
    void MakeMarkTexts(PrintBlock& b);  // head and foot, placed

    // Re-creation of blocks that no longer exist.
    PrintBlock* NewBlock(const UndoBlockSnapshot& s, bool removedTile = false);
    void ShareImagesOf(PrintBlock& n, const PrintBlock& source);
    // Images by path: shared with a block of that file, else loaded. False
    // when the file cannot be loaded (reported once; the block is dropped).
    bool ImagesByPath(PrintBlock& n, const std::string& path);
    void RecreateBlocks(const SnapshotList& before, const SnapshotList& extra, int untiled);
    // Makes the block's marks and colour bar anew: those it has and those
    // the copy it was restored from had (null: none).
    void RecreateBlockMarks(PrintBlock& b, const UndoBlockSnapshot* restoredFrom);
    // The same for every member of the selected group, each with its copy
    // among the pairs it was restored from.
    void RecreateGroupMarks(const BlockPairs& restored);
    // Types 18 to 21: every member of the selected group takes its copy
    // (without groups) and turns its image by angle (0: none). newMarks:
    // the members' marks and bars go first and are made anew, as the copies
    // had them; else the marks are rendered and placed again.
    void RestoreGroupMembers(const BlockPairs& pairs, int angle, bool newMarks);
    void ReplaceBlockMarks(PrintBlock& b);
    void ReplaceGroupMarks();
    void ReplaceSelectionMarks();
    void AppendToMultiSelection(PrintBlock* b, bool everyBlock);
    void ReleaseRemovedTile(const UndoBlockSnapshot& s, PrintBlock* newTile);
    PrintBlock* ReimportPages(const SnapshotList& pages, const std::string& path);

    CLayoutModel& m_model;
    std::vector<UndoStep> m_pSteps;
};
