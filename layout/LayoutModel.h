#pragma once
// CLayoutModel: the print layout without its window. It holds the block list
// of a print job or template placed on a media roll (its media and check-bar
// settings, groups, selection), adds image files as blocks, places and tiles
// them, shares images between blocks of one file, answers the geometric
// queries of the print engine, and reads and writes job (.pjf) and template
// (.ptf) files. The window that shows it implements ILayoutHost.

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout/LayoutEditingFace.h"
#include "layout/LayoutFilesFace.h"
#include "layout/LayoutHost.h"
#include "layout/LayoutImagesFace.h"
#include "layout/LayoutMarksFace.h"
#include "layout/LayoutMediaSettings.h"
#include "layout/LayoutPlacementFace.h"
#include "layout/LayoutReadView.h"
#include "layout/LayoutRepeatCropFace.h"
#include "layout/LayoutUndo.h"
#include "layout/LayoutUndoFace.h"
#include "layout/PrintBlock.h"

class CProfile;
struct ParsedLayoutFile;

// Rounds half away from zero, the layout's rounding of centimetres to pixels.
int RoundHalfAway(double value);
// Truncates toward zero; values beyond int's range give its ends.
int TruncToInt(double value);

// The longest image name a job file holds.
inline constexpr std::size_t kMaxJobPathBytes = 259;
// True when a job file can name the file: at most 259 bytes, on one line.
bool JobCanNameFile(std::string_view path);
// A PostScript, EPS or PDF document: its blocks show, and print, its pages.
// Every question whether a file or a block is one of them asks here.
bool IsDocumentFile(std::string_view path);
// A block of such a document's file.
bool IsDocumentBlock(const PrintBlock& b);
// The extent of b's repeat set among the blocks of a list (the list that
// holds b): b's own rectangle when it is in none.
void GetGroupExtentIn(const BlockList& blocks, const PrintBlock& b, double& x0, double& x1,
                      double& y0, double& y1);
// True when block b shows the picture that `wanted`, a block of the file at
// path, shows: another page of a document is another picture, and so is
// the same page laid out at another page size (a set's later page cut to
// its first page's size, beside that page laid out alone).
bool ShowsPictureOf(const PrintBlock& b, std::string_view path, const PrintBlock& wanted);

// Picture-box frames print in one ink of the job, an index below this: the
// print engine makes it one-based, and no printer has more inks than a job
// carries channels.
inline constexpr int kPictureBoxInks = 32;
// The setting PrintSetting/PictureBoxInk; the first ink where the setting
// names none, as a job file naming none is refused.
int ReadPictureBoxInk(const CProfile& profile);

class CLayoutModel final : public ILayoutUndo,
                           public ILayoutFiles,
                           public ILayoutMarks,
                           public ILayoutPlacement,
                           public ILayoutRepeatCrop,
                           public ILayoutImages,
                           public ILayoutEditing {
public:
    // Reads PrintSetting from the profile (the application's when null) and
    // builds the check-bar patches. host and loader must outlive the model;
    // null gives a CNullLayoutHost and the codec loader.
    explicit CLayoutModel(ILayoutHost* host = nullptr, ILayoutImageLoader* loader = nullptr,
                          CProfile* profile = nullptr);
    ~CLayoutModel();
    CLayoutModel(const CLayoutModel&) = delete;
    CLayoutModel& operator=(const CLayoutModel&) = delete;

    ILayoutHost& Host() const { return *m_host; }

    // The faces of the model, one per concern: a caller takes the one it works in.
    ILayoutUndo& Undo() { return *this; }
    const ILayoutUndo& Undo() const { return *this; }
    ILayoutFiles& Files() { return *this; }
    ILayoutMarks& Marks() { return *this; }
    const ILayoutMarks& Marks() const { return *this; }
    ILayoutPlacement& Placement() { return *this; }
    const ILayoutPlacement& Placement() const { return *this; }
    ILayoutRepeatCrop& RepeatCrop() { return *this; }
    const ILayoutRepeatCrop& RepeatCrop() const { return *this; }
    ILayoutImages& Images() { return *this; }
    const ILayoutImages& Images() const { return *this; }
    ILayoutEditing& Editing() { return *this; }
    const ILayoutEditing& Editing() const { return *this; }

    // ---- The print engine's view -------------------------------------------------------
    // What the print engine reads of the layout, and nothing it could change.
    CLayoutReadView ReadView() const;

    // ---- Job and template files ------------------------------------------------------
    static void LightenTemplatePalette(CTiledImage& image);

    // ---- Copies and group turns (LayoutGroups.cpp) ----------------------------------------
    struct GroupNumberNode {
        PrintBlock* block;
        int current;
        int number;
    };

    // ---- Block helpers ------------------------------------------------------------------
    static int HasFileExt(const PrintBlock* b, std::string_view extension);
    static void CopyBlockPlacement(PrintBlock& to, const PrintBlock& from);

    // The undo face (Undo()). The history keeps its place before the layout
    // state, so it is still destroyed after the blocks.
private:
    void OnEditUndo() override;
    void OnEditRedo() override;
    void ClearUndoHistory() override { m_undo.Clear(); }
    CUndoRedo& History() override { return m_undo; }
    const CUndoRedo& History() const override { return m_undo; }
    CUndoRedo m_undo{*this};

    // The files face (Files()).
    void OpenJobFile(const std::filesystem::path& path, bool isTemplate) override;
    bool WriteJobFile(const std::string& path) override;
    void AddImageFile(const std::string& path, bool recordUndo = true,
                      AddedBlock added = AddedBlock::New) override;
    void OnImport(const std::vector<std::string>& paths) override;
    void SelectImportedColorCards(int count) override;
    void AddRecentImage(const std::string& path) override;
    void RemoveRecentImage(const std::string& path) override;
    std::string FormatJob() override;
    int CountJobEntries() override;
    void OnSaveJob() override;
    void OnSaveJobAs() override;
    void OnLoadTemplate(const std::string& chosenPath) override;
    LayoutImportState& ImportState() override { return m_import; }
    const LayoutImportState& ImportState() const override { return m_import; }
    LayoutImportState m_import;

    // The marks face (Marks()).
    void DeleteColorBar(PrintBlock& b) override;
    void RenderColorBar(PrintBlock& b) override;
    void FillColorBarInks(PrintBlock& b) override;
    void PlaceMarkText(PrintBlock& b, int kind) override;
    void ResolveMarksOverlap(PrintBlock& b) override;
    bool MoveGroupToFreePlace() override;
    void DeleteMarkText(PrintBlock& b) override;
    void RebuildMarkText(PrintBlock& b) override;
    void RebuildColorBar(PrintBlock& b) override;
    void PlaceBlockMarks(PrintBlock& b) override;
    void ReloadMarkImage(PrintBlock& b) override;
    void OffsetBlock(PrintBlock& b, double dx, double dy, bool refresh) override;
    void UpdateBlockMarks() override;
    void GetBlockExtent(const PrintBlock& b, double& x0, double& x1, double& y0, double& y1,
                        bool withMargins) const override;
    int RefreshMarkBlock(PrintBlock& mark) override;
    void RebuildAllMarkTexts() override;
    void OnPrintMarks() override;
    std::optional<bool> PrintMarksState() const override;
    void ReadPrintMarkSettings(CProfile& profile) override;
    int GetPictureBoxRect(const PrintBlock& b, double& x0, double& x1, double& y0,
                          double& y1) const override;
    void ApplyCheckBarSettings(double widthMm, int colorPercent, int position,
                               double distanceMm) override;
    LayoutMarkSettings& Settings() override { return m_markSettings; }
    const LayoutMarkSettings& Settings() const override { return m_markSettings; }
    LayoutMarkSettings m_markSettings;

    // The placement face (Placement()).
    int CmToPixels(double cm) const override;
    int CmToPixelsHalfUp(double cm) const override;
    double LayoutLengthCm() const override;
    double PrintableWidth() const override;
    void SetBlockPixels(PrintBlock& b) const override;
    void GrowLayoutTo(double bottomCm, bool invalidate = false) override;
    void AutoPlaceBlock(double& x, double& y, const PrintBlock& b,
                        const PrintBlock* ignore) override;
    int CheckBlockOverlap(const PrintBlock& b) override;
    int PlaceBesideBlock(double x, double y, double w, double h, double e, double f,
                         const PrintBlock& o) override;
    const PrintBlock* GetBlockBound(const PrintBlock& b, double& left, double& right, double& top,
                                    double& bottom, bool withMargins) const override;
    void GetGroupExtent(const PrintBlock& b, double& x0, double& x1, double& y0,
                        double& y1) const override;
    double GetLayoutArea() const override;
    std::vector<PrintBlock*> GetGroupRepresentatives() const override;
    int IsGroupAnchorWhole() const override;
    void RenumberGroups(int n) override;
    void MoveGroup(double dx, double dy, bool refresh) override;
    double ClampGroupMoveX(double v, double w) override;
    void GroupSelection() override;
    void UngroupSelection() override;
    void OnGroup() override;
    void OnUngroup() override;
    bool SetBlockPosition(double x, double y) override;
    bool SetGroupPosition(double x, double y) override;
    bool SetBlockSize(double width, double height) override;
    bool SetGroupSize(double width, double height) override;
    void OnAlign(AlignEdge edge) override;
    double DistributeHorizontally(double spacing) override;
    void DistributeVertically(double spacing) override;
    void OnRotate(int angle) override;
    void OnRotatePart() override;
    void OnMirror() override;
    void RotateMultiGroup(int angle) override;

    // The repeat and crop face (RepeatCrop()).
    void AutoTileBlock(PrintBlock& b) override;
    void UntileGroup(PrintBlock* tileHead) override;
    TileLayout ComputeTileLayout(const PrintBlock& b) const override;
    int CountTileGroupBlocks(const PrintBlock& b) const override;
    void ReleaseTileMatesFromGroups(PrintBlock& sel) override;
    const PrintBlock* GetRepeatSetAnchor(const PrintBlock* b) const override;
    const PrintBlock* GetRepeatSetLastBlock(const PrintBlock& b) const override;
    int IsPlainRepeatSet(const PrintBlock& b) const override;
    void GetBlockSize(const PrintBlock& b, double& x, double& y) const override;
    void GetBlockPrintSize(const PrintBlock& b, double& x, double& y) const override;
    void MapBlockRect(PrintBlock& b, double left, double right, double top,
                      double bottom) const override;

    // The images face (Images()).
    ImageRef RotateImage90(const PrintBlock& b, const CTiledImage* source = nullptr) const override;
    ImageRef RotateImage180(const PrintBlock& b,
                            const CTiledImage* source = nullptr) const override;
    ImageRef RotateImage270(const PrintBlock& b,
                            const CTiledImage* source = nullptr) const override;
    void CopyBlockImage(const CTiledImage& source, CTiledImage& target) const override;
    int FreeDerivedImage(PrintBlock& b) override;
    int ReleaseSourceImage(PrintBlock& b, bool copyRaster) override;
    int ShareSourceImage(PrintBlock& b) override;
    int ApplyBlockRotation(PrintBlock& b) override;
    int RotateBlockImage(PrintBlock& b, int angle) override;
    void ApplyMirror() override;
    void LoadCombineImages(PrintBlock& b) override;
    void CloneRotatedImage(PrintBlock& b) override;
    void UpdateBlockRotation(PrintBlock& b) override;
    int GetCombineImageUse(const PrintBlock& b) const override;
    int FreeCombineImages(PrintBlock& b, const PrintBlock* from = nullptr) override;

    // The editing face (Editing()).
    void SelectBlock(PrintBlock* b) override;
    PrintBlock* HitTest(double x, double y, bool attachments = false) const override;
    void OnSelectAll() override;
    void DeleteSelectedBlock() override;
    void DeleteBlocks(PrintBlock* tileHead, bool freeFlag) override;
    PrintBlock* FindLowestBlock() const override;
    void DeleteMultiBlocks() override;
    void DropSelection(double dx, double dy) override;
    void DropDragged(double dx, double dy) override;
    void ResizeSelection(double left, double top, double width) override;
    PositionBarState PositionBarValues(int unit) const override;
    void OnUseEmbedProfile() override;
    void OnDuplicate(int count, bool tileGroup) override;
    void OnDelete() override;
    void OnDeleteTile() override;
    void OnMultiDelete() override;
    void OnMultiCopy() override;
    void OnCopySelected() override;
    void InitBlock(PrintBlock& b) override;
    PrintBlock* CloneBlock(const PrintBlock& source, PrintBlock* tileHead,
                           bool attachments) override;
    void CopyBlockProperties(const PrintBlock& source, PrintBlock& destination) const override;

public:
    // ---- Layout state -------------------------------------------------------------------
    BlockList m_pBlocks;
    BlockList m_pTemplateBlocks;
    PrintBlock* m_pSel = nullptr;
    PrintBlock* m_pSelGroup = nullptr;
    BlockList m_pRemovedTiles;
    std::string m_szTemplatePath;
    std::int32_t m_bTemplate = 0;
    std::int32_t m_nGroupCount = 0;
    std::int32_t m_nMultiSel = 0;
    std::vector<PrintBlock*> m_multiSel;
    std::int32_t m_bModified = 0;

    // The media, the layout's sheet on it and what new blocks take.
    LayoutMediaSettings& Media() { return m_media; }
    const LayoutMediaSettings& Media() const { return m_media; }

    // The layout resolution for a media width: a full-screen width spans 8/7 media widths.
    static int ComputeLayoutDpi(int fullScreenWidth, double mediaWidth);

private:
    // The undo replay brings steps back through the model's own operations;
    // the print engine's read-only view reads the layout state.
    friend class CUndoRedo;
    friend class CLayoutReadView;

    // The model's own steps, called from its .cpp files and the undo replay.
    // ---- Adding images ---------------------------------------------------------------
    void ComputePageRenderSize(const PrintBlock& b, double& resolution, int& width,
                               int& height) const;
    void NameJobAfterImage(const std::string& name);
    void LoadBlockImage(PrintBlock& b, const std::string& path);
    // Makes blocks for a prepared record P (path, file, image, geometry) of a
    // file the layout already holds.
    void AddBlockFromExisting(const PrintBlock& prepared, bool postScriptPage);
    void CreateBlocksForImage(const PrintBlock& prepared, bool postScriptPage);

    // ---- Groups ------------------------------------------------------------------------
    const PrintBlock* GetRepeatSetExtent(const PrintBlock& b, double& x0, double& x1, double& y0,
                                         double& y1) const;

    // ---- Images of blocks ------------------------------------------------------------
    ImageRef RotateDerivedImage90(PrintBlock& b);
    int IsImageSharedOutsideGroup(const PrintBlock& b) const;
    int IsRotImageSharedOutsideGroup(const PrintBlock& b) const;
    int ShareDerivedImage(PrintBlock& b);
    void AcquireBlockImage(PrintBlock& b, const PrintBlock& source, int listFlag);
    void GetUnturnedImage(const PrintBlock& b, ImageRef& image, RasterRef& raster);
    void MirrorTileGroup();
    void MirrorBlockImage(PrintBlock& b);
    // An attached block shows its owner's mirror state: it is flipped when
    // its own differs (a freshly rendered image counts as unmirrored).
    void MatchOwnerMirror(const PrintBlock& owner, PrintBlock& attached);

    // ---- Job and template files ------------------------------------------------------
    // Reads a whole file's text from line 6 on; lines 1 to 5 are checked but
    // left to the caller (OpenJobFile applies them).
    void LoadJob(std::string_view text, bool isTemplate);
    bool IsFirstBlockOfFile(const PrintBlock& b) const;
    void ReadTemplateFile(const std::string& path);
    int FindEmbeddedImage(const std::string& path, ImageRef& image) const;
    void ToTemplateImage(ImageRef& image) const;
    void FreeBlockList(BlockList& list, bool closeFiles);

    // ---- Selection helpers -------------------------------------------------------------
    PrintBlock* FirstSelectable() const;

    // ---- Editing: selection, deletes, sizes (LayoutEdit.cpp) ------------------------------
    void ReleaseBlockResources(PrintBlock& b);
    // False for sizes that are not finite or not above 0 (nothing changes).
    bool ScaleBlock(double width, double height);
    bool ScaleGroup(double width, double height);
    std::vector<std::unique_ptr<PrintBlock>> DetachTileGroup(const PrintBlock* head);
    void DeleteSelectedTile();
    void DeleteSelectedGroup();
    void DeleteMultiSelection();

    // ---- Block commands -------------------------------------------------------------------
    void DuplicateSelected(int count);
    void CopyMultiSelection();

    // ---- Groups, align, distribute (LayoutGroups.cpp) ------------------------------------
    void Ungroup();
    void ScaleMultiGroup(double ox, double oy, double nx, double ny, double fx, double fy);
    void ScaleMultiGroupAndResolve(double ox, double oy, double nx, double ny, double fx,
                                   double fy);
    void ResolveGroupOverlap();

    // ---- Copies and group turns (LayoutGroups.cpp) ----------------------------------------
    void CopySelectedGroup();
    void CopyGroup();
    void CopySelectedBlocks();
    PrintBlock* CloneBlockForCopy(const PrintBlock& source, PrintBlock* tileHead);
    std::vector<GroupNumberNode> CollectSelectedGroups();
    void RegroupCopies(const std::vector<GroupNumberNode>& nodes);
    void PasteCopies(int count);
    // The redo of a tile duplicate: the copies without undo steps.
    void RedoPasteCopies(int count);
    int IsSharedTileGroupMember(PrintBlock* b);
    void RotateDerivedImageCopy(PrintBlock& b, int angle);
    void MirrorSelectedGroup();
    void UpdateGroupMarks();

    // ---- Turns and mirror (LayoutTurns.cpp) ------------------------------------------------
    void RotateBlock(int angle);
    void RotateGroup(int angle);
    int TurnBlock(int angle);
    void RotatePartOfBlock();
    void MirrorSelectedBlock();

    // ---- Attached blocks: colour bars and marks -------------------------------------------
    // The list attached blocks are made in, and how they are placed: by an
    // operation, among the layout's blocks, where the block (or its group)
    // may move to make room for them; or around a block read from a job or
    // template, among the blocks of the list that holds it (the layout's,
    // or a background template's), where it stands: no overlap with other
    // blocks moves it, and only a file that leaves its marks no room on the
    // media (one written elsewhere) has it make room.
    struct AttachTarget {
        BlockList& list;
        bool aroundRead;
    };
    AttachTarget ByOperation() { return {m_pBlocks, false}; }
    void SyncColorBarGroup(int kind);
    void SyncMarkTextGroup(int kind);
    void RefreshAttachedBlocks(PrintBlock& b);
    void CreateMarkText(PrintBlock& b);
    void CreateMarkText(PrintBlock& b, const AttachTarget& target);
    void CreateColorBar(PrintBlock& b);
    void CreateColorBar(PrintBlock& b, const AttachTarget& target);
    void PlaceBlockMarks(PrintBlock& b, const AttachTarget& target);
    void PlaceMarkText(PrintBlock& b, int kind, const BlockList& among);
    void DeleteColorBar(PrintBlock& b, BlockList& list);
    // An attached block made for owner, at rest before it is placed.
    void SettleAttachment(PrintBlock& a, const std::string& path, const PrintBlock& owner,
                          const AttachTarget& target);
    void PlaceColorBar(PrintBlock& b);
    int CheckBlockFits(PrintBlock& b);

    // ---- Colour-combined blocks of separations (LayoutCombineImages.cpp) ------------------
    // Draws source rectangle x0, y0 .. x1, y1 (inclusive, the first
    // separation's pixels) of every separation, shown in its item's tint,
    // into the target rectangle: the first copied, the others laid over it
    // as ink. 0, or -1 when a drawing fails.
    int RenderCombinedImage(int x0, int y0, int x1, int y1, int tx0, int ty0, int tx1, int ty1,
                            CTiledImage& target, const PrintBlock& b) const;
    // A new 24-bit composite of the first separation's size and settings.
    ImageRef BuildCombinedImage(const PrintBlock& b) const;
    // The rest of the attached-block operations (LayoutMarks.cpp).
    void CreateMarkTextBlock(PrintBlock& b, int kind, const AttachTarget& target);
    // Renders a mark of owner, a block of the list among (its repeat set's
    // width and size are taken there).
    bool RenderMarkBlockImage(PrintBlock& owner, const std::string& path, int kind,
                              PrintBlock& mark, const BlockList& among);
    ImageRef RenderColorBarImage(PrintBlock& b, int n);
    bool RenderColorCardBar(PrintBlock& b, const std::string& path, PrintBlock& bar);
    std::vector<ColorCombineItem> MakeColorBarItems(const PrintBlock& b) const;
    void PlaceMarks(PrintBlock& b, const AttachTarget& target);
    void PlaceColorBarAndMarks(PrintBlock& b, const AttachTarget& target);
    void GetBlockMarksExtent(const PrintBlock& b, double& x0, double& x1, double& y0, double& y1,
                             bool withMargins) const;
    void DeleteAllMarkTexts();
    void PlaceAllMarkTexts();
    static void ClearColorBarSettings(PrintBlock& b);
    void InitMarkSettings(PrintBlock& b) const { b.m_bMarks = m_markSettings.m_bMarksForNew; }
    // A block undo must bring back whose file cannot be read: said once.
    void ReportUndoLoadFailure(std::exception_ptr error, const std::string& path);

    // ---- Layout state -------------------------------------------------------------------
    // Copies the four check-bar values into m_checkBar.
    void SyncCheckBar();
    struct Box {
        double left, right, top, bottom;
    };
    struct Margins {
        double left, right, top, bottom;
    };
    Margins EffectiveMargins(const PrintBlock& b) const;
    Margins PictureBoxMargins(const PrintBlock& b) const;
    Box PlacementBox(const PrintBlock& n) const;
    bool InRepeatSet(const PrintBlock& a, const PrintBlock& b) const;
    void ReadSettings(CProfile& profile);
    void MakeCheckBarPatches();
    void WidenMarginsForCheckBar();
    ILayoutImageLoader& Loader() const { return *m_loader; }
    // What InitBlock gives a new block but its place.
    void ResetNewBlock(PrintBlock& b);
    void ReportLoadFailure(std::exception_ptr error, const std::string& path);
    void AddImageFileBody(const std::string& path, AddedBlock added);
    // The page a block read from a job shows, imported again; throws
    // kStrPagesNotImported naming the document.
    // A block without a page size takes the one its page was imported at.
    LayoutImage ImportBlockPage(PrintBlock& b, const std::string& path);
    void GiveNewBlockMarks(AddedBlock added);
    void CutStrips(const PrintBlock& prototype, const LayoutImage* loaded, int width, int height,
                   double resolution, bool postScript, const std::string& name);
    double StripStep(double printable);
    bool IsListed(const BlockList& list, const PrintBlock* b) const { return list.IndexOf(b) >= 0; }
    bool UsesImage(const PrintBlock& other, const CTiledImage* image) const;
    void ApplyJob(const ParsedLayoutFile& job, std::string_view text, bool isTemplate);
    // A block read from a job, with the marks and colour bar its record asks for.
    struct ReadBlock {
        PrintBlock* block;
        int marksFlag;
        int colorBarFlag;
    };
    // Reads the entries into the block list; the blocks read go into read.
    void ReadJobEntries(const ParsedLayoutFile& job, std::string_view text, bool isTemplate,
                        std::vector<ReadBlock>& read);
    // Makes the marks and colour bars the blocks read from a background
    // template ask for, in the template's list.
    void MakeBackgroundAttachments(const std::vector<ReadBlock>& read);
    // A block read from a job or template, held in list, makes its marks and
    // colour bar anew there, around it.
    void RecreateAttachments(PrintBlock& b, int marksFlag, int colorBarFlag, bool isTemplate,
                             BlockList& list);

    std::unique_ptr<CNullLayoutHost> m_ownHost;
    std::unique_ptr<CCodecImageLoader> m_ownLoader;
    ILayoutHost* m_host = nullptr;
    ILayoutImageLoader* m_loader = nullptr;
    CProfile* m_profile = nullptr;
    // Keeps the application profile the model read alive across a settings reload.
    std::shared_ptr<CProfile> m_appProfile;
    LayoutMediaSettings m_media;
};
