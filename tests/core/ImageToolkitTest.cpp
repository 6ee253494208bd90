/*
 * Checks the image toolkit against fakes for the view, document, layer panel, status bar and tool
 * windows, so no real window is needed. A toolkit test builds its own ToolkitFixture, sets fields
 * of the fakes or of the application state directly, calls the toolkit, and then reads what the
 * fakes recorded. Those recordings add up within a test, so later expectations depend on the calls
 * before them. The closing tests cover the free functions for directories and byte search, and the
 * scoped installation of a toolkit as the current one.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "RasterOpsTestSupport.h"
#include "core/ops/ImageToolkit.h"
#include "platform/Messages.h"
#include "platform/Paths.h"

namespace {

using orv::test::FakeDocument;
using orv::test::FakeTool;
using orv::test::FakeView;
using orv::test::TempDir;
using orv::test::ToolkitFixture;

// ---- View, document and layer access ------------------------------------------------------------

TEST(ToolkitViewAccess, WithoutActiveViewEverythingAnswersNothing) {
    ToolkitFixture f;
    f.doc.AddLayer(10, 10, 8);
    f.doc.active = 0;
    f.app.g_pActiveView = nullptr;
    POINT out{};
    EXPECT_EQ(f.toolkit.GetDocument(), nullptr);
    EXPECT_EQ(f.toolkit.GetActiveImage(), nullptr);
    EXPECT_EQ(f.toolkit.ViewPointToImage(POINT{1, 1}, out), -1);
    EXPECT_EQ(f.toolkit.ViewPointToLayerImage(POINT{1, 1}, out), -1);
    EXPECT_EQ(f.toolkit.IsActiveDocumentLayer(f.doc.GetLayer(0)), 0);
    EXPECT_EQ(f.toolkit.SetViewActiveLayer(0, nullptr), -2);
    // Set to 1 first so that a write would show: without a view the call answers 0 and must leave
    // the flag alone.
    f.app.m_bRegionValid = 1;
    EXPECT_EQ(f.toolkit.SetRegionValid(0), 0);
    EXPECT_EQ(f.app.m_bRegionValid, 1);
    f.toolkit.SelectLayerImage(f.doc.GetLayer(0));
    f.toolkit.SelectLayerIndex(0);
    EXPECT_TRUE(f.panel.selected.empty());
    EXPECT_TRUE(f.view.shown.empty());
}

TEST(ToolkitViewAccess, DocumentWithoutActiveLayer) {
    ToolkitFixture f;
    f.doc.AddLayer(10, 10, 8);
    f.doc.active = -1;
    POINT out{};
    EXPECT_EQ(f.toolkit.GetDocument(), &f.doc);
    EXPECT_EQ(f.toolkit.GetActiveImage(), nullptr);
    // The failure codes tell the causes apart: -1 means no active view, -2 a document without an
    // active layer.
    EXPECT_EQ(f.toolkit.ViewPointToImage(POINT{1, 1}, out), -2);
    EXPECT_EQ(f.toolkit.ViewPointToLayerImage(POINT{1, 1}, out), -2);
    // Nothing to give back as the previous layer: the call refuses and changes nothing.
    EXPECT_EQ(f.toolkit.SetViewActiveLayer(0, nullptr), -2);
    EXPECT_EQ(f.doc.active, -1);
}

TEST(ToolkitViewAccess, DestroyedViewHasNoDocument) {
    ToolkitFixture f;
    f.doc.AddLayer(10, 10, 8);
    f.doc.active = 0;
    // The existence check applies to a view passed in explicitly, so the same fake gives null as
    // an argument but still yields its document as the active view.
    f.view.exists = false;
    EXPECT_EQ(f.toolkit.GetDocument(&f.view), nullptr);
    EXPECT_EQ(f.toolkit.GetActiveImage(&f.view), nullptr);
    // The active view is taken as it is.
    EXPECT_EQ(f.toolkit.GetDocument(), &f.doc);
    f.toolkit.InvalidateView(&f.view, true);
    EXPECT_EQ(f.view.invalidated, 0);
}

TEST(ToolkitViewAccess, PointConversionClampsOnlyTheRepeatMapping) {
    ToolkitFixture f;
    f.doc.AddLayer(40, 30, 8);
    f.doc.active = 0;
    f.view.originX = 5;
    f.view.originY = 7;
    struct Case {
        POINT client;
        POINT clamped;
    };
    // Image coordinates are the client point minus the origin (5, 7), then limited to 0..39 and
    // 0..29. For example (44, 36) lands exactly on the last pixel (39, 29), while (20, -50) gives
    // (15, -57) and is raised to (15, 0).
    const Case cases[] = {
        {{0, 0}, {0, 0}},     {{100, 100}, {39, 29}}, {{5, 7}, {0, 0}},
        {{44, 36}, {39, 29}}, {{20, -50}, {15, 0}},   {{-9, 20}, {0, 13}},
    };
    for (const Case& c : cases) {
        POINT out{};
        EXPECT_EQ(f.toolkit.ViewPointToImage(c.client, out), 0);
        EXPECT_EQ(out.x, c.clamped.x) << c.client.x << "," << c.client.y;
        EXPECT_EQ(out.y, c.clamped.y) << c.client.x << "," << c.client.y;
    }
    POINT out{};
    // Here the result is 1 inside the layer and 0 outside, and the point is stored unclamped
    // either way: 100 - 5 = 95 although the layer is 40 wide. ViewPointToImage differs, answering
    // 0 for success.
    EXPECT_EQ(f.toolkit.ViewPointToLayerImage(POINT{100, 100}, out), 0);
    EXPECT_EQ(out.x, 95);
    EXPECT_EQ(f.toolkit.ViewPointToLayerImage(POINT{6, 8}, out), 1);
    EXPECT_EQ(out.x, 1);
}

TEST(ToolkitViewAccess, LayerMembershipAndSelection) {
    ToolkitFixture f;
    CTiledImage& a = f.doc.AddLayer(10, 10, 8);
    CTiledImage& b = f.doc.AddLayer(10, 10, 8);
    CTiledImage foreign;
    f.doc.active = 0;
    EXPECT_EQ(f.toolkit.IsActiveDocumentLayer(&b), 1);
    EXPECT_EQ(f.toolkit.IsActiveDocumentLayer(&foreign), 0);
    EXPECT_EQ(f.toolkit.IsLayerSelectedInView(&b), 0);  // the shown list is empty

    // The shown list holds layer indices, so belonging to the document is not enough to count as
    // selected.
    f.view.shown = {0, 1};
    EXPECT_EQ(f.toolkit.IsLayerSelectedInView(&b), 1);

    // Selecting by image resolves it to index 1, replaces the whole shown list, and also
    // recalculates the view and sends the panel a message. Selecting by index, further down, skips
    // those last two steps.
    f.toolkit.SelectLayerImage(&b);
    EXPECT_EQ(f.view.shown, std::list<int>{1});
    EXPECT_EQ(f.panel.selected, std::vector<int>{1});
    EXPECT_EQ(f.panel.redrawn, 1);
    EXPECT_EQ(f.view.recalculated, 1);
    EXPECT_EQ(f.view.invalidated, 1);
    EXPECT_EQ(f.panel.messages, std::vector<int>{1129});

    f.toolkit.SelectLayerIndex(0);
    EXPECT_EQ(f.view.shown, std::list<int>{0});
    EXPECT_EQ(f.view.recalculated, 1);  // no scroll recomputation by index
    EXPECT_EQ(f.panel.messages.size(), 1u);

    // An image outside the document and indices on either side of the valid range 0..1 are
    // ignored; the two panel entries come from the successful selections above.
    f.toolkit.SelectLayerImage(&foreign);
    f.toolkit.SelectLayerIndex(2);
    f.toolkit.SelectLayerIndex(-1);
    EXPECT_EQ(f.view.shown, std::list<int>{0});
    EXPECT_EQ(f.panel.selected.size(), 2u);
    (void)a;

    // A null view stands for the active one.
    f.toolkit.SelectFirstViewLayer(nullptr);
    ASSERT_EQ(f.panel.viewSelections.size(), 1u);
    EXPECT_EQ(f.panel.viewSelections[0], &f.view);
}

TEST(ToolkitViewAccess, ActiveLayerRegionStatusAndUnits) {
    ToolkitFixture f;
    CTiledImage& layer = f.doc.AddLayer(10, 10, 8);
    f.doc.AddLayer(10, 10, 8);
    f.doc.active = 1;
    // The result is the index that was active before, which is why a document with no active layer
    // has to be refused.
    EXPECT_EQ(f.toolkit.SetViewActiveLayer(0, nullptr), 1);
    EXPECT_EQ(f.doc.active, 0);
    EXPECT_FALSE(f.doc.lastNotify);

    // The flag's former value is returned, so the second call reports the 1 stored by the first.
    EXPECT_EQ(f.toolkit.SetRegionValid(1), 0);
    EXPECT_EQ(f.toolkit.SetRegionValid(0), 1);

    f.toolkit.SetStatusText("12, 34");
    f.statusBar.exists = false;
    f.toolkit.SetStatusText("lost");
    EXPECT_EQ(f.statusBar.texts, std::vector<std::string>{"0:12, 34!"});

    layer.m_nDpi = 254;
    struct Case {
        int unitWord;
        double expected;
        int code;
    };
    // At 254 dpi, 508 pixels are 2 inches, 50.8 mm or 5.08 cm. Only the low four bits of the unit
    // word choose the unit, read as a signed number: 0x1F gives -1 and 0x27 gives 7. Codes other
    // than 1 to 3 leave the pixel count unconverted.
    const Case cases[] = {{0x10, 508, 0}, {0x11, 50.8, 1}, {0x12, 5.08, 2},
                          {0x13, 2.0, 3}, {0x1F, 508, -1}, {0x27, 508, 7}};
    for (const Case& c : cases) {
        f.app.m_nUnit = c.unitWord;
        int code = 99;
        EXPECT_NEAR(f.toolkit.PixelsToUnit(508, layer, &code), c.expected, 1e-9) << c.unitWord;
        EXPECT_EQ(code, c.code);
    }
}

// ---- Tool windows ------------------------------------------------------------------------------

TEST(ToolkitTools, TwoLevelStackOwnsItsTools) {
    ToolkitFixture f;
    int deaths = 0;
    auto first = std::make_unique<FakeTool>(&deaths);
    auto second = std::make_unique<FakeTool>(&deaths);
    auto third = std::make_unique<FakeTool>(&deaths);
    // Ownership moves into the toolkit below, so raw pointers are kept to compare identities; a
    // dangles once the third tool is set.
    FakeTool* a = first.get();
    FakeTool* b = second.get();
    FakeTool* c = third.get();

    f.toolkit.SetTool(std::move(first));
    f.toolkit.SetTool(std::move(second));
    EXPECT_EQ(f.toolkit.g_pToolWnd.get(), b);
    EXPECT_EQ(f.toolkit.m_pPreviousTool.get(), a);
    // A null tool is ignored and does not clear the current one.
    f.toolkit.SetTool(nullptr);
    EXPECT_EQ(f.toolkit.g_pToolWnd.get(), b);

    // The displaced previous tool can never come back: it is deleted.
    f.toolkit.SetTool(std::move(third));
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(f.toolkit.m_pPreviousTool.get(), b);

    // Restoring deletes the current tool, moves the previous one up and notifies it. That empties
    // the lower level, so a second restore returns null and keeps b current.
    EXPECT_EQ(f.toolkit.RestorePreviousTool(), b);
    EXPECT_EQ(deaths, 2);  // c
    EXPECT_EQ(b->currentAgain, std::vector<int>{0});
    EXPECT_EQ(f.toolkit.RestorePreviousTool(), nullptr);
    EXPECT_EQ(f.toolkit.g_pToolWnd.get(), b);
    (void)c;
}

TEST(ToolkitTools, ReleaseGivesTheFocusBackOnlyWhenToolBitsAreSet) {
    ToolkitFixture f;
    int deaths = 0;
    f.toolkit.SetTool(std::make_unique<FakeTool>(&deaths));
    f.toolkit.SetTool(std::make_unique<FakeTool>(&deaths));
    // Releasing clears the low bits 0x05 and keeps 0x30. The second release finds no such bits
    // left, so the focus count stays at 1.
    f.view.viewMode = 0x35;
    f.toolkit.ReleaseTools();
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(f.toolkit.g_pToolWnd, nullptr);
    EXPECT_EQ(f.toolkit.m_pPreviousTool, nullptr);
    EXPECT_EQ(f.view.focused, 1);
    EXPECT_EQ(f.view.viewMode, 0x30);

    f.toolkit.ReleaseTools();
    EXPECT_EQ(f.view.focused, 1);
}

// ---- Random numbers
// --------------------------------------------------------------------------------

TEST(ToolkitRandom, SequenceOfTheCRuntime) {
    ToolkitFixture f;
    f.toolkit.SetSeed(0);
    // These are the numbers rand() of the Microsoft C runtime gives after srand(0); a different
    // generator would change results that depend on a seed.
    for (int expected : {38, 7719, 21238, 2437, 8855}) {
        EXPECT_EQ(f.toolkit.NextRandom(), expected);
    }
    f.toolkit.SetSeed(0);
    // A limit of 0 returns the raw draw instead of dividing by zero, and still uses up a number.
    EXPECT_EQ(f.toolkit.Random(0), 38);
    EXPECT_EQ(f.toolkit.Random(100), 7719 % 100);
    EXPECT_EQ(f.toolkit.RandomSigned(0), 0);               // draws nothing ...
    EXPECT_EQ(f.toolkit.RandomSigned(5), 21238 % 10 - 5);  // ... so this is the third number
    f.toolkit.SetSeed(12345);
    for (int i = 0; i < 1000; ++i) {
        // The range is half open: a draw modulo 14, minus 7, reaches -7 but not 7.
        const int v = f.toolkit.RandomSigned(7);
        ASSERT_GE(v, -7);
        ASSERT_LT(v, 7);
    }
}

// ---- Services
// -------------------------------------------------------------------------------------

TEST(ToolkitServices, LastErrorInAModalBox) {
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink guard(&sink);
    ToolkitFixture f;
    // Set directly before the call, since building the fixture could overwrite errno.
    errno = ENOSPC;
    f.toolkit.ShowLastError(1);
    const auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, orv::ErrnoText(ENOSPC));
    EXPECT_EQ(messages[0].caption, "Error");
    // The mask 0xF0 isolates the icon bits, leaving the button and modality flags unchecked.
    EXPECT_EQ(messages[0].type & 0xF0u, MB_ICONINFORMATION);
}

TEST(ToolkitServices, EnsureDirectory) {
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink guard(&sink);
    TempDir dir;
    EXPECT_EQ(EnsureDirectory(dir.path()), 1);
    EXPECT_EQ(EnsureDirectory(dir / "made"), 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "made"));
    { std::ofstream file(dir / "plain"); }
    EXPECT_EQ(EnsureDirectory(dir / "plain"), 1);  // a file of that name counts
    EXPECT_TRUE(sink.Messages().empty());
    // Only the last path component is created: a missing parent makes the call fail with one
    // message and leaves nothing behind.
    EXPECT_EQ(EnsureDirectory(dir / "missing" / "child"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_EQ(sink.Messages().size(), 1u);
}

TEST(ToolkitServices, FindBytes) {
    const BYTE buffer[] = {1, 2, 3, 4, 5, 3, 4};
    const BYTE tail[] = {5, 3, 4};
    const BYTE first[] = {1};
    const BYTE absent[] = {4, 3};
    // This match starts at the last possible offset, 7 - 3 = 4, so a search that stops one step
    // early would miss it.
    EXPECT_EQ(FindBytes(buffer, tail), buffer + 4);
    EXPECT_EQ(FindBytes(buffer, first), buffer);
    // The pattern {3, 4} occurs at offsets 2 and 5; the first one is returned.
    EXPECT_EQ(FindBytes(buffer, std::span<const BYTE>(buffer + 2, 2)), buffer + 2);
    EXPECT_EQ(FindBytes(buffer, absent), nullptr);
    // A pattern longer than the buffer must give null, without the length difference wrapping
    // below zero.
    EXPECT_EQ(FindBytes(std::span<const BYTE>(buffer, 2), tail), nullptr);
}

TEST(ToolkitServices, InstalledToolkit) {
    CAppState app;
    CImageToolkit mine(app);
    {
        // The guard makes this toolkit the current one until the block ends. It holds no claim on
        // its lifetime, so the toolkit is declared outside the block.
        orv::ScopedImageToolkit guard(mine);
        EXPECT_EQ(&ImageToolkit(), &mine);
    }
    EXPECT_NE(&ImageToolkit(), &mine);
}

}  // namespace
