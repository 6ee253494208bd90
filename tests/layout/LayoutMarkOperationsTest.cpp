// Head and foot marks and the colour bar follow their block through every
// operation of the layout: after each, every mark says what its block (or
// the block's repeat set) is now, is wrapped in that width and lies above or
// below it, the bar lies below block and marks, every attached block has one
// owner, its mirror state and a file of its own, the files of those that
// went are gone, do, undo and redo leave the same layout, and the job saved
// and opened again has the same marks and bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layout/CropRules.h"
#include "layout/LayoutDialogRules.h"
#include "layout/LayoutFraming.h"
#include "layout/LayoutMarks.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutRepeat.h"
#include "layout/MarkRender.h"
#include "layout/TempBlockFiles.h"
#include "layout/TileRules.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "support/LayoutDump.h"
#include "support/LayoutFakes.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using orv::test::DumpLayout;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Block pictures are made in memory; the files of marks and bars are real
// and read back through the codec, so a mark is as large as its text.
class MarkFileLoader : public orv::test::FakeImageLoader {
public:
    LayoutImage Load(const std::string& path) override {
        if (IsBlockFile(path) && unreadableBlockFiles) {
            throw CFileException(CFileException::hardIO, EIO, path);
        }
        return IsBlockFile(path) ? m_codec.Load(path) : FakeImageLoader::Load(path);
    }
    FileRef Open(const std::string& path) override {
        return IsBlockFile(path) ? m_codec.Open(path) : FakeImageLoader::Open(path);
    }
    CCodecImageLoader m_codec;
    // The files of marks and bars cannot be read back (a failing disk).
    bool unreadableBlockFiles = false;

private:
    static bool IsBlockFile(const std::string& path) {
        const auto folder = TempBlockFolder();
        return folder && fs::path(path).parent_path() == *folder;
    }
};

struct Box {
    double left, right, top, bottom;
};

Box Rect(const PrintBlock& b) {
    return {b.m_dX, b.m_dX + b.m_dWidth, b.m_dY, b.m_dY + b.m_dHeight};
}

Box Union(const Box& a, const Box& b) {
    return {std::min(a.left, b.left), std::max(a.right, b.right), std::min(a.top, b.top),
            std::max(a.bottom, b.bottom)};
}

bool Overlap(const Box& a, const Box& b) {
    return a.left < b.right - 1e-9 && b.left < a.right - 1e-9 && a.top < b.bottom - 1e-9 &&
           b.top < a.bottom - 1e-9;
}

// A 10 x 8 cm picture at 300 dpi with head and foot marks, and on request a
// colour bar of three recipes below them; a second picture elsewhere.
struct MarkedLayout {
    explicit MarkedLayout(bool withBar) {
        loader.pictures["/pictures/tile.tif"] = {1181, 945, 8, 300};
        loader.pictures["/pictures/other.tif"] = {600, 600, 8, 300};
        model = std::make_unique<CLayoutModel>(&host, &loader, &profile);
        LayoutMarkServices s;
        s.fields.unit = [] { return 2; };  // centimetres
        SetLayoutMarkServices(s);
        CLayoutModel& m = *model;
        auto& marks = m.Marks().Settings();
        marks.m_dMarkDistance = 1;
        marks.m_dMarkFontSize = 0.6;
        marks.m_dMarkLineGap = 0.2;
        marks.m_szHeadText = "{FileName}";
        marks.m_szFootText = "{Size}";
        marks.m_bMarksForNew = 1;
        m.Files().AddImageFile("/pictures/tile.tif", false);
        block = m.m_pSel;
        if (withBar) {
            block->m_pInks = {1, 2, 3, 4};
            block->m_pCombineItems.resize(3);
            block->m_pCombineItems[0].m_nInks[0] = 255;
            block->m_pCombineItems[1].m_nInks[1] = 128;
            block->m_pCombineItems[2].m_nInks[3] = 255;
            block->m_nCombineMode = 1;
            block->m_nBarPatchWidth = 10;
            block->m_nBarPatchHeight = 6;
            block->m_nBarFontSize = 3;
            block->m_nBarPatchSpace = 2;
            block->m_nBarLabelSpace = 1;
            block->m_nBarSide = 1;
            block->m_dBarDistance = 0.5;
            m.Marks().RebuildColorBar(*block);
        }
        m.Marks().Settings().m_bMarksForNew = 0;
        Remember();
    }
    ~MarkedLayout() {
        model.reset();
        SetLayoutMarkServices({});
    }

    // A plain block at (x, y).
    PrintBlock* Other(double x, double y) {
        model->Files().AddImageFile("/pictures/other.tif", false);
        PrintBlock* o = model->m_pSel;
        model->Marks().OffsetBlock(*o, x - o->m_dX, y - o->m_dY, false);
        model->Editing().SelectBlock(block);
        neighbour = o;
        return o;
    }

    // The marked block grouped with a plain block beside it; the group is selected.
    void Group() {
        Other(block->m_dX + 15, block->m_dY);
        model->Editing().OnSelectAll();
        model->Placement().OnGroup();
        ASSERT_NE(model->m_pSelGroup, nullptr);
        ASSERT_EQ(model->m_pSelGroup->m_nGroup, block->m_nGroup);
    }

    // The selected group moved (X, Y) or sized (a width) as typed into the
    // position bar, in centimetres.
    void TypeIntoPositionBar(LayoutDialogRules::BarField field, double first, double second) {
        LayoutDialogRules::BarValues typed;
        if (field == LayoutDialogRules::BarField::Width) {
            typed.width = first;
            typed.height = second;
        } else {
            typed.x = first;
            typed.y = second;
        }
        ASSERT_EQ(LayoutDialogRules::ApplyPositionBar(*model, 2, field, typed),
                  LayoutDialogRules::BarResult::Applied);
    }

    // The selected group's rectangle without margins.
    Box GroupBox() const {
        Box g{};
        model->Placement().GetBlockBound(*model->m_pSelGroup, g.left, g.right, g.top, g.bottom,
                                         false);
        return g;
    }

    // The group moved by (dx, dy) as typed into the position bar: its box
    // stands where typed, the marks and bar hanging on it beside it.
    void MoveWithPositionBar(double dx, double dy) {
        const Box g = GroupBox();
        TypeIntoPositionBar(LayoutDialogRules::BarField::X, g.left + dx, g.bottom + dy);
        const Box moved = GroupBox();
        EXPECT_NEAR(moved.left, g.left + dx, 1e-9);
        EXPECT_NEAR(moved.top, g.bottom + dy, 1e-9);
    }

    // The repeat set the marked block is in, selected as a group.
    void SelectSet() {
        model->m_pSel = nullptr;
        model->m_pSelGroup = block;
    }

    void Repeat(double w, double h) {
        RepeatDialogValues v = *LayoutRepeat::PrepareDialog(*model);
        v.dWidth = w;
        v.dHeight = h;
        ASSERT_TRUE(LayoutRepeat::ApplyRepeat(*model, v));
    }

    // The rectangle a mark of b speaks for: b, or the repeat set it is in.
    Box Extent(const PrintBlock& b) const {
        Box e = Rect(b);
        if (b.m_nGroup > 0) {
            for (const auto& p : model->m_pBlocks) {
                if (p->m_nGroup == b.m_nGroup && p->m_bRepeat && !p->IsAttachment()) {
                    e = Union(e, Rect(*p));
                }
            }
        }
        return e;
    }

    // The file a mark of this text wrapped in this width renders to.
    std::string Rendered(const std::string& text, double widthCm, double& w, double& h) {
        const auto key = std::make_pair(text, std::lround(widthCm * 10));
        if (const auto it = rendered.find(key); it != rendered.end()) {
            w = it->second.w;
            h = it->second.h;
            return it->second.bytes;
        }
        MarkTextLayout l;
        l.fontSize = 6;
        l.lineGap = 2;
        l.wrapWidth = static_cast<std::uint32_t>(std::lround(widthCm * 10));
        const fs::path path = scratch / "expected.xjs";
        EXPECT_EQ(RenderMarkText(path, text.c_str(), "{NL}", &l), 1);
        const LayoutImage image = loader.m_codec.Load(path.string());
        w = image.fullWidth * 2.54 / image.dpi;
        h = image.fullHeight * 2.54 / image.dpi;
        rendered[key] = {ReadAll(path), w, h};
        return rendered[key].bytes;
    }

    void ExpectMark(const PrintBlock& owner, const PrintBlock* mark, int kind) {
        SCOPED_TRACE(kind == 1 ? "head" : "foot");
        ASSERT_NE(mark, nullptr);
        const Box e = Extent(owner);
        char size[64];
        std::snprintf(size, sizeof size, "%.2f x %.2fcm", e.right - e.left, e.bottom - e.top);
        double w = 0, h = 0;
        const std::string expected =
            Rendered(kind == 1 ? "tile.tif" : size, e.right - e.left, w, h);
        EXPECT_TRUE(ReadAll(*mark->m_pszFile) == expected) << "says " << size;
        EXPECT_NEAR(mark->m_dWidth, w, 1e-6);
        EXPECT_NEAR(mark->m_dHeight, h, 1e-6);
        // A repeat set's marks stand at the set, a block's at the block.
        const Box at = owner.m_bRepeat ? e : Rect(owner);
        const double d = model->Marks().Settings().m_dMarkDistance;
        EXPECT_NEAR(mark->m_dX, at.left, 1e-6);
        EXPECT_NEAR(mark->m_dY, kind == 1 ? std::max(0.0, at.top - d - h) : at.bottom + d, 1e-6);
    }

    // Every attached block where the rules put it, owned once, with a file;
    // the files of attached blocks that went are gone.
    void ExpectAttachmentsInPlace() {
        Remember();
        std::multiset<const PrintBlock*> owned;
        std::set<std::string> files;
        for (const auto& p : model->m_pBlocks) {
            if (p->IsAttachment()) {
                continue;
            }
            const PrintBlock& b = *p;
            for (const PrintBlock* a : {b.m_pHeadMark, b.m_pFootMark, b.m_pColorBar}) {
                if (a != nullptr) {
                    owned.insert(a);
                    EXPECT_GE(model->m_pBlocks.IndexOf(a), 0);
                    ASSERT_TRUE(a->m_pszFile);
                    EXPECT_TRUE(fs::exists(*a->m_pszFile));
                    files.insert(*a->m_pszFile);
                    EXPECT_EQ(a->m_nGroup, 0);
                    EXPECT_EQ(a->m_bMirror, b.m_bMirror) << "prints mirrored as its owner";
                }
            }
            // Tiles keep the flag for the block they came from, but no marks.
            if (b.m_bMarks && b.m_pTileHead == nullptr) {
                ExpectMark(b, b.m_pHeadMark, 1);
                ExpectMark(b, b.m_pFootMark, 2);
            }
            if (const PrintBlock* bar = b.m_pColorBar) {
                Box e = Rect(b);
                for (const PrintBlock* m : {b.m_pHeadMark, b.m_pFootMark}) {
                    if (m != nullptr) {
                        e = Union(e, Rect(*m));
                    }
                }
                EXPECT_NEAR(bar->m_dX, e.left, 1e-6) << "bar";
                EXPECT_NEAR(bar->m_dY, e.bottom + b.m_dBarDistance, 1e-6) << "bar";
            }
        }
        for (const auto& p : model->m_pBlocks) {
            if (p->IsAttachment()) {
                EXPECT_EQ(owned.count(p.get()), 1u) << "an attached block with one owner";
            }
        }
        for (const std::string& f : seen) {
            if (files.count(f) == 0) {
                EXPECT_FALSE(fs::exists(f)) << "left behind: " << f;
            }
        }
    }

    // The job saved and opened again: every block stands where it stands now
    // with the marks and bar it has now, no more, each where it is now.
    void ExpectSameWhenReopened() {
        loader.files["/reopened.pjf"] = model->Files().FormatJob();
        orv::test::RecordingLayoutHost otherHost;
        CProfile otherProfile;
        CLayoutModel again(&otherHost, &loader, &otherProfile);
        again.Files().OpenJobFile("/reopened.pjf", false);
        const auto place = [](const PrintBlock* p) {
            if (p == nullptr) {
                return std::string("none");
            }
            char at[96];
            std::snprintf(at, sizeof at, "%.3f x %.3f at %.3f, %.3f", p->m_dWidth, p->m_dHeight,
                          p->m_dX, p->m_dY);
            return std::string(at);
        };
        const auto attachments = [&](const CLayoutModel& m) {
            std::vector<std::string> out;
            for (const auto& p : m.m_pBlocks) {
                if (!p->IsAttachment()) {
                    out.push_back(place(p.get()) + ": head " + place(p->m_pHeadMark) + ", foot " +
                                  place(p->m_pFootMark) + ", bar " + place(p->m_pColorBar));
                }
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        EXPECT_EQ(attachments(again), attachments(*model)) << loader.files["/reopened.pjf"];
    }

    void Remember() {
        for (const auto& p : model->m_pBlocks) {
            if (p->IsAttachment() && p->m_pszFile) {
                seen.insert(*p->m_pszFile);
            }
        }
    }

    // The frame printed around the block (its repeat set's picture-box
    // rectangle widened by the frame widths) lies over no other block.
    void ExpectFrameClearOf(const PrintBlock& b, const PrintBlock& other) const {
        double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        ASSERT_EQ(model->Marks().GetPictureBoxRect(b, x0, x1, y0, y1), 1)
            << "the block has a frame";
        auto& marks = model->Marks().Settings();
        const Box frame{x0 - marks.m_dPictureBoxLeft, x1 + marks.m_dPictureBoxRight,
                        y0 - marks.m_dPictureBoxTop, y1 + marks.m_dPictureBoxBottom};
        EXPECT_FALSE(Overlap(frame, Rect(other))) << DumpLayout(*model);
    }

    // No block, mark or bar lies over another.
    void ExpectNoOverlap() const {
        std::vector<const PrintBlock*> all;
        for (const auto& p : model->m_pBlocks) {
            all.push_back(p.get());
        }
        for (std::size_t i = 0; i < all.size(); ++i) {
            for (std::size_t j = i + 1; j < all.size(); ++j) {
                EXPECT_FALSE(Overlap(Rect(*all[i]), Rect(*all[j]))) << i << " over " << j << "\n"
                                                                    << DumpLayout(*model);
            }
        }
    }

    CProfile profile;
    orv::test::RecordingLayoutHost host;
    MarkFileLoader loader;
    std::unique_ptr<CLayoutModel> model;
    PrintBlock* block = nullptr;
    PrintBlock* neighbour = nullptr;  // the last plain block placed by Other
    std::set<std::string> seen;
    orv::test::TempDir scratch;
    struct Page {
        std::string bytes;
        double w, h;
    };
    std::map<std::pair<std::string, long>, Page> rendered;
};

PrintBlock* AnyGroupMember(CLayoutModel& m, const PrintBlock& of, bool topLeft) {
    for (const auto& p : m.m_pBlocks) {
        if (p->m_nGroup == of.m_nGroup && !p->IsAttachment() && (p.get() == &of) == topLeft) {
            return p.get();
        }
    }
    return nullptr;
}

struct Operation {
    const char* name;
    bool withBar;
    // Readies the layout (not part of the step under test).
    std::function<void(MarkedLayout&)> setup;
    std::function<void(MarkedLayout&)> act;
    bool clearOfOthers = false;  // the result must overlap nothing
    // What else holds after do and redo.
    std::function<void(MarkedLayout&)> holds = [](MarkedLayout&) {};
};

void PrintTo(const Operation& op, std::ostream* out) {
    *out << op.name;
}

const auto none = [](MarkedLayout&) {};
const auto repeated = [](MarkedLayout& l) { l.Repeat(25, 16); };
const auto croppedToTheLeftHalf = [](MarkedLayout& l) {
    ASSERT_EQ(CropRules::CropBlock(*l.model, 0, 0, l.block->m_dWidth / 2, l.block->m_dHeight),
              CropRules::CropResult::Cropped);
    l.block = l.model->m_pSel;
};

// The marked block grouped with a plain block far to its right and a
// little lower, and the group copied twice: the copies fill the row.
const auto copiedTwice = [](MarkedLayout& l) {
    l.Other(l.block->m_dX + 43.8, l.block->m_dY + 1);
    l.model->Editing().OnSelectAll();
    l.model->Placement().OnGroup();
    for (int i = 0; i < 2; ++i) {
        l.model->m_pSel = nullptr;
        l.model->m_pSelGroup = l.block;
        l.model->Editing().OnCopySelected();
    }
    l.model->m_pSel = nullptr;
    l.model->m_pSelGroup = l.block;
};
const auto copyTheGroup = [](MarkedLayout& l) { l.model->Editing().OnCopySelected(); };

const Operation kOperations[] = {
    {"repeat", false, none, repeated, true},
    {"repeat onto a neighbour moves the set and its marks to a free place", false,
     [](MarkedLayout& l) { l.Other(l.block->m_dX + 15, l.block->m_dY); }, repeated, true},
    {"re-repeat", false, repeated,
     [](MarkedLayout& l) {
         l.model->m_pSelGroup = l.block;
         l.Repeat(30, 8);
     },
     true},
    {"re-repeat of a set marked on another member", false,
     [](MarkedLayout& l) {
         l.Repeat(25, 16);
         l.model->m_pSelGroup = AnyGroupMember(*l.model, *l.block, false);
         l.model->Marks().OnPrintMarks();
         l.model->m_pSelGroup = l.block;
     },
     [](MarkedLayout& l) { l.Repeat(20, 8); }},
    {"picture box on moves the set and its marks off a neighbour", false,
     [](MarkedLayout& l) {
         l.Repeat(25, 16);
         double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
         l.model->Placement().GetGroupExtent(*l.block, x0, x1, y0, y1);
         l.Other(x1 + 0.5, y0);
         l.model->m_pSel = nullptr;
         l.model->m_pSelGroup = l.block;
         auto& marks = l.model->Marks().Settings();
         marks.m_dPictureBoxLeft = marks.m_dPictureBoxRight = 1;
         marks.m_dPictureBoxTop = marks.m_dPictureBoxBottom = 1;
     },
     [](MarkedLayout& l) { ASSERT_TRUE(TogglePictureBox(*l.model)); }, true,
     // The neighbour stands 0.5 cm from the set: only the frame reaches it.
     [](MarkedLayout& l) {
         l.ExpectFrameClearOf(*l.model->RepeatCrop().GetRepeatSetAnchor(l.block), *l.neighbour);
     }},
    {"picture box off", false,
     [](MarkedLayout& l) {
         l.Repeat(25, 16);
         auto& marks = l.model->Marks().Settings();
         marks.m_dPictureBoxLeft = marks.m_dPictureBoxRight = 1;
         marks.m_dPictureBoxTop = marks.m_dPictureBoxBottom = 1;
         ASSERT_TRUE(TogglePictureBox(*l.model));
     },
     [](MarkedLayout& l) { ASSERT_TRUE(TogglePictureBox(*l.model)); }, true},
    {"crop of a set that loses its top-left tile", false, repeated,
     [](MarkedLayout& l) {
         ASSERT_EQ(CropRules::CropGroup(*l.model, 10, 0, 15, 16), CropRules::CropResult::Cropped);
         bool marked = false;
         for (const auto& p : l.model->m_pBlocks) {
             marked = marked || (p->m_bMarks != 0 && p->m_pHeadMark != nullptr);
         }
         EXPECT_TRUE(marked) << "the set keeps its marks";
     },
     true},
    {"tile", true, none,
     [](MarkedLayout& l) {
         TileRules::TileDialogStart s;
         ASSERT_TRUE(TileRules::StartTileDialog(*l.model, 2, s));
         s.grid.columns = {5, s.grid.totalWidth - 5};
         ASSERT_TRUE(TileRules::CutTiles(*l.model, s.grid, 2));
     }},
    {"untile", true,
     [](MarkedLayout& l) {
         TileRules::TileDialogStart s;
         ASSERT_TRUE(TileRules::StartTileDialog(*l.model, 2, s));
         s.grid.columns = {5, s.grid.totalWidth - 5};
         ASSERT_TRUE(TileRules::CutTiles(*l.model, s.grid, 2));
     },
     [](MarkedLayout& l) {
         TileRules::TileDialogStart s;
         ASSERT_TRUE(TileRules::StartTileDialog(*l.model, 2, s));
         s.grid.columns = {s.grid.totalWidth};
         ASSERT_TRUE(TileRules::CutTiles(*l.model, s.grid, 2));
     }},
    {"copy", true, none, [](MarkedLayout& l) { l.model->Editing().OnCopySelected(); }, true,
     // The copy is selected, not a block made for it: the position bar moves it.
     [](MarkedLayout& l) {
         const PrintBlock* sel = l.model->m_pSel;
         ASSERT_NE(sel, nullptr);
         EXPECT_FALSE(sel->IsAttachment());
         EXPECT_NE(sel, l.block);
         EXPECT_NE(sel->m_pHeadMark, nullptr);
         EXPECT_NE(sel->m_pColorBar, nullptr);
     }},
    // A group whose bounds hold a gap, copied until a copy stands in the
    // gap: saved and opened again, every group stands where it stood, as
    // reading places the marks and moves no block.
    {"third copy of a group", false, copiedTwice, copyTheGroup, true},
    {"third copy of a group with a colour bar", true, copiedTwice, copyTheGroup, true},
    {"copy of a repeat set", false, repeated,
     [](MarkedLayout& l) {
         l.SelectSet();
         l.model->Editing().OnCopySelected();
     },
     true},
    {"delete of a repeat set", false, repeated,
     [](MarkedLayout& l) {
         l.SelectSet();
         l.model->Editing().OnDelete();
     }},
    {"delete", true, none, [](MarkedLayout& l) { l.model->Editing().OnDelete(); }},
    {"turn", true, none, [](MarkedLayout& l) { l.model->Placement().OnRotate(90); }, true},
    {"mirror", true, none, [](MarkedLayout& l) { l.model->Placement().OnMirror(); }, true},
    {"mirror of a group", true, [](MarkedLayout& l) { l.Group(); },
     [](MarkedLayout& l) { l.model->Placement().OnMirror(); }},
    {"mirror of a repeat set", false, repeated,
     [](MarkedLayout& l) { l.model->Placement().OnMirror(); }},
    {"turn of a group", true, [](MarkedLayout& l) { l.Group(); },
     [](MarkedLayout& l) { l.model->Placement().OnRotate(90); }, true},
    {"turn of a repeat set", false, repeated,
     [](MarkedLayout& l) { l.model->Placement().OnRotate(270); }, true},
    {"size of a group with a colour bar", true, [](MarkedLayout& l) { l.Group(); },
     [](MarkedLayout& l) {
         const Box g = l.GroupBox();
         l.TypeIntoPositionBar(LayoutDialogRules::BarField::Width, (g.right - g.left) * 0.8,
                               (g.bottom - g.top) * 0.8);
     },
     true},
    {"size of a repeat set", false, repeated,
     [](MarkedLayout& l) {
         const Box g = l.GroupBox();
         l.TypeIntoPositionBar(LayoutDialogRules::BarField::Width, (g.right - g.left) * 1.2,
                               (g.bottom - g.top) * 1.2);
     },
     true},
    {"position-bar move of a group with a colour bar", true, [](MarkedLayout& l) { l.Group(); },
     [](MarkedLayout& l) { l.MoveWithPositionBar(30, 20); }, true},
    {"position-bar move of a repeat set", false, repeated,
     [](MarkedLayout& l) { l.MoveWithPositionBar(30, 20); }, true},
    {"position-bar Enter on the values shown", true,
     [](MarkedLayout& l) {
         l.Group();
         l.TypeIntoPositionBar(LayoutDialogRules::BarField::X, 10, 10);
     },
     [](MarkedLayout& l) {
         const PositionBarState shown = l.model->Editing().PositionBarValues(2);
         const std::string was = DumpLayout(*l.model);
         l.TypeIntoPositionBar(LayoutDialogRules::BarField::Y, shown.x, shown.y);
         EXPECT_EQ(DumpLayout(*l.model), was) << "nothing moves";
     }},
    {"marks off", true, none, [](MarkedLayout& l) { l.model->Marks().OnPrintMarks(); }},
    {"marks off after a crop", true, croppedToTheLeftHalf,
     [](MarkedLayout& l) { l.model->Marks().OnPrintMarks(); }},
    {"tiles of a cropped block", true, croppedToTheLeftHalf,
     [](MarkedLayout& l) {
         TileRules::TileDialogStart s;
         ASSERT_TRUE(TileRules::StartTileDialog(*l.model, 2, s));
         s.grid.columns = {2, s.grid.totalWidth - 2};
         ASSERT_TRUE(TileRules::CutTiles(*l.model, s.grid, 2));
     }},
};

class LayoutMarkOperations : public ::testing::TestWithParam<Operation> {};

TEST_P(LayoutMarkOperations, MarksAndBarsFollowTheirBlockThroughDoUndoAndRedo) {
    const Operation& op = GetParam();
    MarkedLayout l(op.withBar);
    op.setup(l);
    ASSERT_FALSE(HasFatalFailure());
    l.ExpectAttachmentsInPlace();
    const std::string before = DumpLayout(*l.model);
    op.act(l);
    ASSERT_FALSE(HasFatalFailure());
    {
        SCOPED_TRACE("do");
        l.ExpectAttachmentsInPlace();
        if (op.clearOfOthers) {
            l.ExpectNoOverlap();
        }
        op.holds(l);
    }
    const std::string done = DumpLayout(*l.model);
    l.ExpectSameWhenReopened();
    l.model->Undo().OnEditUndo();
    {
        SCOPED_TRACE("undo");
        l.ExpectAttachmentsInPlace();
        EXPECT_EQ(DumpLayout(*l.model), before);
        l.ExpectSameWhenReopened();
    }
    l.model->Undo().OnEditRedo();
    {
        SCOPED_TRACE("redo");
        l.ExpectAttachmentsInPlace();
        EXPECT_EQ(DumpLayout(*l.model), done);
        op.holds(l);
        l.ExpectSameWhenReopened();
    }
}

std::string OperationName(const ::testing::TestParamInfo<Operation>& info) {
    std::string name;
    bool upper = true;
    for (const char c : std::string_view(info.param.name)) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, LayoutMarkOperations, ::testing::ValuesIn(kOperations),
                         OperationName);

// The marked block's layout saved as a template.
std::string TemplateOf(MarkedLayout& l) {
    l.model->m_bTemplate = 1;
    std::string text = l.model->Files().FormatJob();
    l.model->m_bTemplate = 0;
    return text;
}

// A template whose block has marks, taken as another layout's background:
// the block makes its marks there from the layout's mark templates, placed
// among the background's blocks and drawn with them, never printed; the
// layout's own blocks stay as they were and nothing asks to be saved. The
// next background takes them away, files and all.
TEST(LayoutMarkTemplates, ABackgroundTemplatesMarkedBlockMakesItsMarks) {
    MarkedLayout l(false);
    l.loader.files["/marked.ptf"] = TemplateOf(l);
    l.model->m_bModified = 0;
    const std::string job = DumpLayout(*l.model);
    l.model->Files().OnLoadTemplate("/marked.ptf");
    EXPECT_EQ(DumpLayout(*l.model), job);
    EXPECT_EQ(l.model->m_pSel, l.block);
    EXPECT_EQ(l.model->m_bModified, 0);
    std::vector<const PrintBlock*> owners;
    for (const auto& p : l.model->m_pTemplateBlocks) {
        if (!p->IsAttachment()) {
            owners.push_back(p.get());
        }
    }
    ASSERT_EQ(owners.size(), 1u);
    const PrintBlock& owner = *owners.front();
    std::vector<std::string> files;
    for (const PrintBlock* mark : {owner.m_pHeadMark, owner.m_pFootMark}) {
        ASSERT_NE(mark, nullptr);
        EXPECT_GE(l.model->m_pTemplateBlocks.IndexOf(mark), 0) << "a background block";
        EXPECT_LT(l.model->m_pBlocks.IndexOf(mark), 0) << "not one of the layout's";
        files.push_back(*mark->m_pszFile);
    }
    l.ExpectMark(owner, owner.m_pHeadMark, 1);
    l.ExpectMark(owner, owner.m_pFootMark, 2);

    l.model->Files().OnLoadTemplate("/nowhere/missing.ptf");
    EXPECT_TRUE(l.model->m_pTemplateBlocks.empty());
    for (const std::string& f : files) {
        EXPECT_FALSE(fs::exists(f)) << "left behind: " << f;
    }
}

// A background template's marks that cannot be made say so while they are
// being made: the box finds the layout as it is, its own blocks and its
// selection, with none of the template's among them, and so does the
// layout afterwards. Nothing made for the background is left behind.
TEST(LayoutMarkTemplates, ABoxWhileABackgroundsMarksAreMadeFindsTheLayoutAsItIs) {
    MarkedLayout l(false);
    l.loader.files["/marked.ptf"] = TemplateOf(l);
    l.model->m_bModified = 0;
    const std::string job = DumpLayout(*l.model);
    // Looks at the layout whenever a box is shown.
    struct Watching : IMessageSink {
        explicit Watching(const CLayoutModel& m) : model(m) {}
        int Show(std::string_view, std::string_view, unsigned) override {
            seen.push_back(DumpLayout(model));
            selected.push_back(model.m_pSel);
            return IDOK;
        }
        const CLayoutModel& model;
        std::vector<std::string> seen;
        std::vector<const PrintBlock*> selected;
    } watching(*l.model);
    orv::ScopedMessageSink scope(&watching);
    const auto folder = TempBlockFolder();
    ASSERT_TRUE(folder);
    const auto files = [&folder] {
        std::set<fs::path> all;
        for (const auto& entry : fs::directory_iterator(*folder)) {
            all.insert(entry.path());
        }
        return all;
    };
    const std::set<fs::path> before = files();
    l.loader.unreadableBlockFiles = true;
    l.model->Files().OnLoadTemplate("/marked.ptf");
    ASSERT_FALSE(watching.seen.empty()) << "the failure was told";
    for (std::size_t i = 0; i < watching.seen.size(); ++i) {
        EXPECT_EQ(watching.seen[i], job) << "box " << i;
        EXPECT_EQ(watching.selected[i], l.block) << "box " << i;
    }
    EXPECT_EQ(DumpLayout(*l.model), job);
    EXPECT_EQ(l.model->m_pSel, l.block);
    EXPECT_EQ(l.model->m_bModified, 0);
    ASSERT_FALSE(l.model->m_pTemplateBlocks.empty());
    for (const auto& p : l.model->m_pTemplateBlocks) {
        EXPECT_FALSE(p->IsAttachment());
        EXPECT_EQ(p->m_pHeadMark, nullptr);
        EXPECT_EQ(p->m_pFootMark, nullptr);
    }
    EXPECT_EQ(files(), before) << "the files of the background's marks are gone";
}

// A template opened as a layout keeps its blocks' marks and colour bar as
// flags for its save; a crop of such a block, and a multiple copy, keep
// them as every copy does, and the saved template still asks for them.
TEST(LayoutMarkTemplates, ACropAndAMultipleCopyOfATemplatesBlockKeepItsMarksAndBar) {
    MarkedLayout l(true);
    l.loader.files["/marked.ptf"] = TemplateOf(l);
    const struct {
        const char* name;
        std::function<void(CLayoutModel&)> act;
        std::size_t blocks;
    } cases[] = {
        {"crop",
         [](CLayoutModel& m) {
             ASSERT_EQ(CropRules::CropBlock(m, 0, 0, m.m_pSel->m_dWidth / 2, m.m_pSel->m_dHeight),
                       CropRules::CropResult::Cropped);
         },
         1},
        {"multiple copy",
         [](CLayoutModel& m) {
             m.m_pSel = nullptr;
             m.Editing().OnSelectAll();
             m.Editing().OnMultiCopy();
         },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orv::test::RecordingLayoutHost host;
        CProfile profile;  // no mark templates: the flags make no marks here
        CLayoutModel tmpl(&host, &l.loader, &profile);
        tmpl.Files().OpenJobFile("/marked.ptf", true);
        ASSERT_NE(tmpl.m_pSel, nullptr);
        ASSERT_TRUE(tmpl.m_pSel->HasMarksFlag());
        ASSERT_TRUE(tmpl.m_pSel->HasColorBarFlag());
        c.act(tmpl);
        ASSERT_FALSE(HasFatalFailure());
        l.loader.files["/saved.ptf"] = tmpl.Files().FormatJob();
        CLayoutModel saved(&host, &l.loader, &profile);
        saved.Files().OpenJobFile("/saved.ptf", true);
        std::size_t blocks = 0;
        for (const auto& p : saved.m_pBlocks) {
            if (!p->IsAttachment()) {
                ++blocks;
                EXPECT_TRUE(p->HasMarksFlag()) << l.loader.files["/saved.ptf"].substr(0, 2000);
                EXPECT_TRUE(p->HasColorBarFlag());
            }
        }
        EXPECT_EQ(blocks, c.blocks);
    }
}

}  // namespace
