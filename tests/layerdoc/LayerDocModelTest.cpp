/*
 * Drives a CLayerDocModel through creating, opening, adding, replacing, saving and closing.
 * ScriptedHost takes the part of the views and file dialogs: it gives answers set beforehand and
 * records what the model tells it. Messages go to a recording sink, which also supplies queued
 * answers to questions. Pictures and group files are written to a temporary folder, so that the
 * tests can check the model's state as well as the bytes and names on disk. Tests that need a
 * certain shown list or change flag set it after loading, just before the call they check.
 */
#include "layerdoc/LayerDocModel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "core/tiles/TiledImage.h"
#include "imageio/GroupFile.h"
#include "imageio/ImageFile.h"
#include "platform/File.h"
#include "platform/Messages.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

using orv::CLayerDocModel;

// Stands in for the user and the views. The model reads the shown list from here and writes it
// back, so a test can preset it and also see what the model made of it.
class ScriptedHost : public orv::ILayerDocHost {
public:
    std::vector<int> ShownLayers() const override { return shown; }
    void SetShownLayers(std::vector<int> s) override { shown = std::move(s); }
    std::optional<std::filesystem::path> AskLayerPath(const CTiledImage&,
                                                      const std::string& proposed,
                                                      const std::filesystem::path&) override {
        proposals.push_back(proposed);
        return layerAnswer;
    }
    std::optional<std::filesystem::path> AskGroupPath(const std::string& proposed) override {
        proposals.push_back(proposed);
        return groupAnswer;
    }
    void LayerAdded(CTiledImage&, int index) override { added.push_back(index); }
    void DropUndoRecords(const CTiledImage* image) override { dropped.push_back(image); }

    std::vector<int> shown;
    std::vector<std::string> proposals;
    // An empty answer stands for a cancelled dialog, which is also the state a new host starts in.
    std::optional<std::filesystem::path> layerAnswer;
    std::optional<std::filesystem::path> groupAnswer;
    std::vector<int> added;
    // Kept for comparing addresses only; a recorded image may already be gone and must not be read
    // through its pointer.
    std::vector<const CTiledImage*> dropped;
};

class LayerDocModelTest : public ::testing::Test {
protected:
    void SetUp() override { orv::RegisterImageFileCodec(); }

    // A small BMP picture on disk.
    std::filesystem::path WriteBmp(const std::string& name, int bits = 24) {
        CTiledImage image;
        image.CreateFilled(8, 6, bits, RGB(255, 255, 255));
        const auto path = dir / name;
        CImageFile codec;
        codec.SaveImage(path, image, 3);
        return path;
    }

    void WriteText(const std::filesystem::path& path, const std::string& text) {
        // Binary mode keeps the line ends as given. The stream is a temporary, so the file is
        // complete and closed when the statement ends.
        std::ofstream(path, std::ios::binary) << text;
    }

    orv::test::TempDir dir;
    ScriptedHost host;
    orv::RecordingMessageSink sink;
    // Declared after the sink whose address it holds, so that it is destroyed before the sink.
    orv::ScopedMessageSink scopedSink{&sink};
};

TEST_F(LayerDocModelTest, ANewDocumentHasOneWhiteLayerActiveAndShown) {
    CLayerDocModel doc(host);
    orv::NewImageDefaults defaults;
    defaults.width = 20;
    defaults.height = 10;
    defaults.bits = 8;
    ASSERT_TRUE(doc.OnNewDocument("Untitled", defaults));
    ASSERT_EQ(doc.LayerCount(), 1);
    EXPECT_EQ(doc.GetActiveLayerIndex(), 0);
    EXPECT_EQ(host.shown, std::vector<int>{0});
    const CTiledImage& layer = *doc.Layer(0);
    EXPECT_EQ(layer.m_pszName, "Untitled");
    EXPECT_EQ(layer.m_crInk, static_cast<COLORREF>(-2));
    // Named entries, the grey ramp and the even greys of the upper half.
    EXPECT_EQ(layer.m_pPalette[0].rgbRed, 255);
    EXPECT_EQ(layer.m_pPalette[0].rgbBlue, 0);
    EXPECT_EQ(layer.m_pPalette[125].rgbGreen, 125);
    // Entry 130 follows the doubling (130 - 128) * 2 = 4. The same rule would give 254 for entry
    // 255, so the 255 expected below does not come from that run.
    EXPECT_EQ(layer.m_pPalette[130].rgbGreen, 4);
    EXPECT_EQ(layer.m_pPalette[255].rgbBlue, 255);
}

// One group file and what opening it must give. The first and third sections are the same in all
// cases; activeLine and layer2 supply the parts that vary.
struct OpenCase {
    const char* name;
    const char* activeLine;  // "" for none
    const char* layer2;      // the second section's keys
    int layers;
    int active;
    // Expected indices into the loaded layers, with the one loaded last in front.
    std::vector<int> shown;
    // The expected m_bLayerSetChanged: 1 tells that the open document no longer matches its group
    // file.
    int setChanged;
};

class GroupOpenTest : public LayerDocModelTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(GroupOpenTest, OpensTheLayersTheGroupFileNames) {
    const OpenCase& c = GetParam();
    const auto a = WriteBmp("a.bmp");
    const auto b = WriteBmp("b.bmp");
    std::string layer2 = c.layer2;
    // The temporary folder is not known when the cases are built, so they write %b where the path
    // of b.bmp belongs.
    const size_t at = layer2.find("%b");
    if (at != std::string::npos)
        layer2.replace(at, 2, b.string());
    // activeLine belongs to [GENERAL] and must come before [Layer1], with its own line end. Layer1
    // loads hidden with opacity 40, and Layer3 loads shown; its lower-case "yes" shows that the
    // case of the value does not matter.
    WriteText(dir / "doc.group", std::string("[GENERAL]\nLayerCount=3\n") + c.activeLine +
                                     "[Layer1]\nfile=" + a.string() +
                                     "\nLoadStatus=YES\nDisplayStatus=NO\nOpacity=40\n"
                                     "[Layer2]\n" +
                                     layer2 + "[Layer3]\nfile=" + a.string() +
                                     "\nLoadStatus=yes\nDisplayStatus=YES\n");
    CLayerDocModel doc(host);
    ASSERT_TRUE(doc.OnOpenDocument(dir / "doc.group"));
    EXPECT_EQ(doc.LayerCount(), c.layers);
    EXPECT_EQ(doc.GetActiveLayerIndex(), c.active);
    EXPECT_EQ(host.shown, c.shown);
    EXPECT_EQ(doc.m_bLayerSetChanged, c.setChanged);
    // Layer1 loads in every case, so index 0 is always the layer with opacity 40.
    EXPECT_EQ(doc.Layer(0)->m_nOpacity, 40);
    EXPECT_EQ(doc.m_bGroup, 1);
    EXPECT_EQ(doc.m_baseName, "doc");
}

// Sections count from 1, ActiveLayer and the shown list from 0. When Layer2 is skipped, Layer3
// becomes index 1, hence the shown list {1}; ActiveLayer=2 then ends at index 1, the last of the
// two loaded. A section skipped through UNKNOWN or LoadStatus=NO leaves the set unchanged, whereas
// a file that cannot be found marks it changed. Without an ActiveLayer line the active index is
// -1, and a section without DisplayStatus is loaded hidden.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupOpenTest,
    ::testing::Values(
        OpenCase{"AllLoaded",
                 "ActiveLayer=1\n",
                 "file=%b\nLoadStatus=YES\nDisplayStatus=YES\n",
                 3,
                 1,
                 {2, 1},
                 0},
        // A skipped active section leaves A as a position into the loaded layers.
        OpenCase{"SkippedActiveKeepsAPosition",
                 "ActiveLayer=1\n",
                 "file=UNKNOWN\nLoadStatus=YES\n",
                 2,
                 1,
                 {1},
                 0},
        OpenCase{"NotLoadedIsSkipped", "ActiveLayer=2\n", "file=%b\nLoadStatus=NO\n", 2, 1, {1}, 0},
        OpenCase{"NoActiveLayerOpensWithNone", "", "file=%b\nLoadStatus=YES\n", 3, -1, {2}, 0},
        OpenCase{"AMissingImageMarksTheSetChanged",
                 "ActiveLayer=0\n",
                 "file=/nowhere/x.bmp\nLoadStatus=YES\n",
                 2,
                 0,
                 {1},
                 1}),
    [](const ::testing::TestParamInfo<OpenCase>& param) { return std::string(param.param.name); });

// The section has no DisplayStatus and loads hidden, which would leave the view empty; layer 0 is
// shown instead.
TEST_F(LayerDocModelTest, AGroupWithNoShownLayerShowsLayerZero) {
    const auto a = WriteBmp("a.bmp");
    WriteText(dir / "doc.group", "[GENERAL]\nLayerCount=1\nActiveLayer=0\n[Layer1]\nfile=" +
                                     a.string() + "\nLoadStatus=YES\n");
    CLayerDocModel doc(host);
    ASSERT_TRUE(doc.OnOpenDocument(dir / "doc.group"));
    EXPECT_EQ(host.shown, std::vector<int>{0});
}

// A file with either extension makes the number 1 taken, so the first layer becomes docL2. The
// second becomes docL3 although the test puts no docL2 file on disk: the name of a layer already
// in the document counts as taken too.
TEST_F(LayerDocModelTest, NewLayersSkipNumbersWhoseFilesExist) {
    for (const char* taken : {"docL1.pcx", "docL1.xjf"}) {
        // A folder and a host for each pass keep the first taken name and the first shown list out
        // of the second pass.
        orv::test::TempDir folder;
        WriteText(folder / taken, "x");
        ScriptedHost h;
        CLayerDocModel doc(h);
        // The model joins folder and base name as they stand, so the folder needs its trailing
        // slash.
        doc.m_folder = folder.path().string() + "/";
        doc.m_baseName = "doc";
        for (int i = 0; i < 2; ++i) {
            auto image = std::make_unique<CTiledImage>();
            image->CreateFilled(4, 4, 8, RGB(255, 255, 255));
            doc.AddLayer(std::move(image), true);
        }
        EXPECT_EQ(doc.Layer(0)->m_pszName, "docL2") << taken;
        EXPECT_EQ(doc.Layer(1)->m_pszName, "docL3") << taken;
        EXPECT_EQ(doc.GetActiveLayerIndex(), 1);
        EXPECT_EQ(h.shown, (std::vector<int>{1, 0}));
        EXPECT_EQ(doc.m_bLayerSetChanged, 1);
    }
}

// Fixes the exact bytes of a group file, with CR LF line ends. ActiveLayer counts from 0 and the
// sections from 1, so ActiveLayer=1 means the layer in [Layer2]. With {1} as the shown list, that
// layer gets DisplayStatus=YES and the first one NO.
TEST_F(LayerDocModelTest, TheGroupFileListsEveryLayerWithItsShownState) {
    CLayerDocModel doc(host);
    ASSERT_GE(doc.LoadLayerFile(WriteBmp("a.bmp")), 0);
    ASSERT_GE(doc.LoadLayerFile(WriteBmp("b.bmp")), 0);
    doc.Layer(1)->m_nOpacity = 70;
    doc.SetActiveLayer(1, false);
    host.shown = {1};
    doc.m_folder = dir.path().string() + "/";
    doc.m_baseName = "doc";
    doc.m_bLayerSetChanged = 1;
    ASSERT_EQ(doc.SaveGroupFile(), orv::kSaveDone);
    EXPECT_EQ(doc.m_bLayerSetChanged, 0);
    const std::string folder = dir.path().string() + "/";
    EXPECT_EQ(
        orv::ReadWholeFile(dir / "doc.group"),
        "[GENERAL]\r\nLayerCount=2\r\nActiveLayer=1\r\n[Layer1]\r\nfile=" + folder +
            "a.bmp\r\nLoadStatus=YES\r\nDisplayStatus=NO\r\nOpacity=100\r\n[Layer2]\r\nfile=" +
            folder + "b.bmp\r\nLoadStatus=YES\r\nDisplayStatus=YES\r\nOpacity=70\r\n");
}

// The group file names the file each layer's picture is in: a picture read
// from ".tiff", "X2.TIFF", "U.TIF" (another name than "U.tif" here) or a
// JPEG layer not saved yet is found again when the group is reopened, also
// after its own save was cancelled; a layer saved under its type is named so.
TEST_F(LayerDocModelTest, TheGroupNamesTheFileEachPictureIsIn) {
    CTiledImage picture;
    picture.CreateFilled(8, 6, 24, RGB(20, 120, 220));
    CImageFile codec;
    // The three names differ in extension and case, and each must come back letter for letter,
    // which needs a file system that tells U.TIF from U.tif.
    for (const char* name : {"x.tiff", "X2.TIFF", "U.TIF"}) {
        codec.SaveImage(dir / name, picture, kFileTypeTiff);
    }
    codec.SaveJpegEx(dir / "y.jpg", picture);
    const std::vector<std::string> names = {"x.tiff", "X2.TIFF", "U.TIF", "y.jpg", "b.bmp"};
    WriteBmp("b.bmp");
    CLayerDocModel doc(host);
    for (const std::string& name : names) {
        ASSERT_GE(doc.LoadLayerFile(dir / name), 0) << name;
    }
    doc.m_folder = dir.path().string() + "/";
    doc.m_baseName = "doc";
    host.shown = {0, 1, 2, 3, 4};
    doc.m_bLayerSetChanged = 1;
    // Every layer is asked for and every dialog cancelled: the group is
    // written all the same.
    host.layerAnswer.reset();
    // Cancelling is reported to the caller, yet it does not keep the next call from writing the
    // group.
    EXPECT_EQ(doc.SaveAllLayersAs(), orv::kSaveCancelled);
    EXPECT_EQ(doc.SaveGroupFile(), orv::kSaveDone);

    const orv::GroupFileData written = orv::ReadGroupFile(dir / "doc.group");
    ASSERT_EQ(written.layers.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(written.layers[i].file, (dir / names[i]).string());
    }
    // A second model with its own host reads the file back, so nothing is carried over from the
    // first. No message in the sink means that no picture was missed.
    ScriptedHost again;
    CLayerDocModel reopened(again);
    ASSERT_TRUE(reopened.OnOpenDocument(dir / "doc.group"));
    EXPECT_EQ(reopened.LayerCount(), static_cast<int>(names.size()));
    EXPECT_TRUE(sink.Messages().empty());

    // Saved under their types, the TIFF and the JPEG layers are in ".tif"
    // and ".xjf" files, which the group names now.
    for (int i : {0, 3}) {
        doc.Layer(i)->m_bModified = 1;
        EXPECT_EQ(doc.SaveLayer(*doc.Layer(i)), orv::kSaveDone);
    }
    // A name chosen in capitals is the name written.
    doc.Layer(4)->m_bModified = 1;
    EXPECT_EQ(doc.SaveLayerTo(*doc.Layer(4), dir / "B2.BMP"), orv::kSaveDone);
    ASSERT_EQ(doc.SaveGroupFile(), orv::kSaveDone);
    const orv::GroupFileData saved = orv::ReadGroupFile(dir / "doc.group");
    ASSERT_EQ(saved.layers.size(), names.size());
    // Layers 0, 3 and 4 were saved above and have new names here; X2.TIFF and U.TIF were not saved
    // and keep the files they were read from.
    const std::vector<std::string> expected = {"x.tif", "X2.TIFF", "U.TIF", "y.xjf", "B2.BMP"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(saved.layers[i].file, (dir / expected[i]).string());
        EXPECT_TRUE(std::filesystem::exists(saved.layers[i].file)) << saved.layers[i].file;
    }
}

// A name with another extension counts as a failure and leaves no file behind; an empty answer is
// reported differently, as a cancellation.
TEST_F(LayerDocModelTest, AGroupNameWithoutItsExtensionWritesNothing) {
    CLayerDocModel doc(host);
    ASSERT_GE(doc.LoadLayerFile(WriteBmp("a.bmp")), 0);
    host.groupAnswer = dir / "doc.txt";
    EXPECT_EQ(doc.SaveGroupFileAs(), orv::kSaveFailed);
    EXPECT_FALSE(std::filesystem::exists(dir / "doc.txt"));
    host.groupAnswer.reset();
    EXPECT_EQ(doc.SaveGroupFileAs(), orv::kSaveCancelled);
}

// The state of a document at closing, the answer the user gives, and whether the document may
// close.
struct GuardCase {
    const char* name;
    int layers;
    bool group;
    int setChanged;
    bool layerChanged;
    int answer;  // 0: no question expected
    bool closes;
};

class CloseGuardTest : public LayerDocModelTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(CloseGuardTest, AsksOnlyWhenSomethingWouldBeLost) {
    const GuardCase& c = GetParam();
    CLayerDocModel doc(host);
    for (int i = 0; i < c.layers; ++i)
        ASSERT_GE(doc.LoadLayerFile(WriteBmp("l" + std::to_string(i) + ".bmp")), 0);
    // The flags are set after loading, so that the case alone decides them and not what
    // LoadLayerFile left there.
    doc.m_bGroup = c.group;
    doc.m_bLayerSetChanged = c.setChanged;
    doc.Layer(0)->m_bModified = c.layerChanged;
    doc.m_baseName = "doc";
    // An answer is queued just for the cases that expect a question; the message count below
    // checks that no other case asks one.
    if (c.answer != 0)
        sink.QueueAnswer(c.answer);
    EXPECT_EQ(doc.SaveModified(), c.closes);
    EXPECT_EQ(sink.Messages().size(), c.answer != 0 ? 1u : 0u);
    if (c.answer != 0) {
        EXPECT_EQ(sink.Messages()[0].text, "Document will be closed, Save document doc?");
    }
}

// A changed set leads to the question in a group but not in a single-layer document outside one,
// as the second and the last case show. Cancel keeps the document open, while No closes it without
// saving.
INSTANTIATE_TEST_SUITE_P(
    Cases, CloseGuardTest,
    ::testing::Values(GuardCase{"NothingChanged", 2, false, 0, false, 0, true},
                      GuardCase{"OnlyAVisibilityChangeOfOneLayer", 1, false, 1, false, 0, true},
                      GuardCase{"ALayerChangedCancel", 1, false, 0, true, IDCANCEL, false},
                      GuardCase{"ALayerChangedNo", 1, false, 0, true, IDNO, true},
                      GuardCase{"TheSetOfAGroupChanged", 1, true, 1, false, IDNO, true}),
    [](const ::testing::TestParamInfo<GuardCase>& param) { return std::string(param.param.name); });

// After a failed save the layer must still count as modified, or closing would drop the change
// without a question. The user is told once.
TEST_F(LayerDocModelTest, AFailedLayerSaveKeepsTheOriginal) {
    CLayerDocModel doc(host);
    const auto path = WriteBmp("a.bmp");
    ASSERT_GE(doc.LoadLayerFile(path), 0);
    const std::string before = orv::ReadWholeFile(path);
    CTiledImage& layer = *doc.Layer(0);
    layer.m_bModified = 1;
    // An unknown extension cannot be written: the original stays byte for byte.
    EXPECT_EQ(doc.SaveLayerTo(layer, dir / "a.unknown"), orv::kSaveFailed);
    EXPECT_EQ(layer.m_bModified, 1);
    EXPECT_EQ(orv::ReadWholeFile(path), before);
    EXPECT_EQ(sink.Messages().size(), 1u);
}

TEST_F(LayerDocModelTest, ReplacingTheActiveLayerDropsItsUndoRecords) {
    CLayerDocModel doc(host);
    ASSERT_GE(doc.LoadLayerFile(WriteBmp("a.bmp")), 0);
    doc.SetActiveLayer(0, false);
    // Kept to compare addresses after the exchange: the model must hand exactly this image, once,
    // to DropUndoRecords, since undo records of a replaced image no longer fit the layer.
    const CTiledImage* old = doc.Layer(0);
    auto image = std::make_unique<CTiledImage>();
    image->CreateFilled(4, 4, 8, RGB(255, 255, 255));
    doc.ReplaceActiveLayer(std::move(image));
    EXPECT_EQ(host.dropped, std::vector<const CTiledImage*>{old});
    EXPECT_NE(doc.Layer(0), old);
    EXPECT_EQ(doc.Layer(0)->m_bModified, 1);
}

}  // namespace
