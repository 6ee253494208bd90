// Scanning through SANE's own test backend: the images equal what scanimage
// writes for the same device settings, the scanner's states follow the
// acquisition, and every refusal and failure ends with its message and no
// picture. The frame reader is also driven by a scripted device.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "imageio/ImageIoTestSupport.h"
#include "imageio/scan/ScanFrame.h"
#include "imageio/scan/ScanOptions.h"
#include "imageio/scan/Twain.h"
#include "platform/Profile.h"
#include "platform/Progress.h"
#include "support/CancelAtStepProgress.h"
#include "support/RecordingMessageSink.h"
#include "support/SaneTestConfig.h"
#include "support/TempDir.h"

// SANE's test backend ends a cancelled scan by cancelling its reader thread,
// which can leave the address sanitizer's allocator lock held; the leak
// check at exit then waits for that lock forever. Leaks are checked by the
// other test programs, which run the same scanning code without a backend.
extern "C" int __lsan_is_turned_off() {
    return 1;
}

namespace {
// For each scan ended while the backend still offered its data descriptor:
// whether its reader thread had written by then.
std::vector<bool> g_readerHadWritten;
}  // namespace

// Our scanner code's sane_cancel, watched on its way to SANE's.
extern "C" void sane_cancel(SANE_Handle handle) {
    SANE_Int fd = -1;
    if (sane_get_select_fd(handle, &fd) == SANE_STATUS_GOOD && fd >= 0) {
        pollfd ready{fd, POLLIN, 0};
        g_readerHadWritten.push_back(::poll(&ready, 1, 0) == 1);
    }
    using Cancel = void (*)(SANE_Handle);
    static const auto sane = reinterpret_cast<Cancel>(::dlsym(RTLD_NEXT, "sane_cancel"));
    sane(handle);
}

namespace orv::scan {
namespace {

using orv::test::Quote;
using orv::test::Shell;

// A scanner whose device dialog is imaginary: it records what happens.
class RecordingTwain : public CTwain {
public:
    std::vector<int> states;
    std::vector<int> errors;
    std::vector<std::unique_ptr<CTiledImage>> images;
    int dialogsShown = 0;
    int dialogsHidden = 0;
    std::string choice;

    using CTwain::SetState;

protected:
    void OnStateChange(int state) override { states.push_back(state); }
    void OnTwainError(int code) override { errors.push_back(code); }
    void OnImageReceived(std::unique_ptr<CTiledImage> image) override {
        images.push_back(std::move(image));
    }
    bool ShowSourceDialog() override {
        ++dialogsShown;
        return true;
    }
    void HideSourceDialog() override { ++dialogsHidden; }
    bool ChooseSource(const std::vector<ScanDevice>& devices, std::string& chosen) override {
        EXPECT_EQ(devices.size(), 2u);
        chosen = choice;
        return !choice.empty();
    }
};

// SANE reads its configuration from a folder of the test's own: the test
// backend alone, with the settings each case writes.
class SaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteConfig({});
        SetMessageSink(&m_sink);
        m_oldProfile = AppProfilePtr();
        SetAppProfile(std::make_shared<CProfile>());
    }
    void TearDown() override {
        SetMessageSink(nullptr);
        SetAppProfile(m_oldProfile);
    }

    void WriteConfig(std::initializer_list<std::string> extra, bool withBackend = true) {
        orv::test::WriteSaneConfig(extra, withBackend);
    }

    // scanimage's picture of the same device with these options.
    std::filesystem::path ScanImage(const std::string& options) {
        const auto out = m_work / ("scanimage" + std::to_string(++m_count) + ".pnm");
        int status = 0;
        Shell("SANE_CONFIG_DIR=" + Quote(orv::test::SaneConfigFolder().path()) +
                  " scanimage -d test:0 " + options + " --format=pnm > " + Quote(out) +
                  " 2>/dev/null",
              &status);
        EXPECT_EQ(status, 0) << options;
        return out;
    }

    // Pixels that differ between our scan and scanimage's.
    long Differences(const CTiledImage& image, const std::filesystem::path& reference) {
        const auto ours = m_work / ("ours" + std::to_string(++m_count) + ".ppm");
        orv::test::WritePpm(ours, image);
        const std::string out =
            Shell("compare -metric AE " + Quote(ours) + " " + Quote(reference) + " null: 2>&1");
        return out.empty() ? -1 : std::atol(out.c_str());
    }

    // Opens the first device, shows its (imaginary) dialog and presses Scan.
    void Scan(RecordingTwain& twain) {
        ASSERT_TRUE(twain.OpenAndEnable());
        ASSERT_EQ(twain.GetState(), 5);
        twain.ScanRequested();
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& m : m_sink.Messages()) {
            texts.push_back(m.text);
        }
        return texts;
    }

    orv::test::TempDir m_work;
    RecordingMessageSink m_sink;
    std::shared_ptr<CProfile> m_oldProfile;
    int m_count = 0;
};

TEST_F(SaneTest, EachModeScansWhatScanimageScans) {
    struct Case {
        const char* mode;
        int depth;
        int bits;
    };
    for (const Case& c : {Case{"Gray", 1, 1}, Case{"Gray", 8, 8}, Case{"Color", 8, 24}}) {
        WriteConfig({std::string("mode ") + c.mode, "depth " + std::to_string(c.depth)});
        RecordingTwain twain;
        Scan(twain);
        ASSERT_EQ(twain.images.size(), 1u) << c.mode << c.depth;
        const CTiledImage& image = *twain.images.front();
        EXPECT_EQ(image.m_nBits, c.bits);
        EXPECT_EQ(image.m_nDpi, 100);
        const std::string options =
            std::string("--mode ") + c.mode + " --depth " + std::to_string(c.depth);
        EXPECT_EQ(Differences(image, ScanImage(options)), 0) << options;
        EXPECT_TRUE(m_sink.Messages().empty());
    }
}

TEST_F(SaneTest, StatesRiseWithTheAcquisitionAndFallToOne) {
    RecordingTwain twain;
    EXPECT_EQ(twain.GetState(), 1);
    Scan(twain);
    // 2 initialised, 3 devices listed, 4 open, 5 dialog, 6 Scan, 7 reading,
    // then back to waiting for the next Scan.
    EXPECT_EQ(twain.states, (std::vector<int>{2, 3, 4, 5, 6, 7, 6, 5}));
    EXPECT_EQ(twain.DeviceName(), "test:0");
    ASSERT_TRUE(twain.DropToState(1));
    EXPECT_EQ(twain.states, (std::vector<int>{2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(twain.dialogsShown, 1);
    EXPECT_EQ(twain.dialogsHidden, 1);
}

TEST_F(SaneTest, ClosingTheDialogLeavesTheDeviceListOpen) {
    RecordingTwain twain;
    ASSERT_TRUE(twain.OpenAndEnable());
    twain.CloseRequested();
    EXPECT_EQ(twain.GetState(), 3);
    EXPECT_EQ(twain.dialogsHidden, 1);
    EXPECT_TRUE(twain.images.empty());
    // The next acquisition starts from there.
    ASSERT_TRUE(twain.OpenAndEnable());
    EXPECT_EQ(twain.GetState(), 5);
}

TEST_F(SaneTest, SixteenBitsAndThreePassColourAreRefused) {
    WriteConfig({"depth 16"});
    {
        RecordingTwain twain;
        Scan(twain);
        EXPECT_TRUE(twain.images.empty());
        EXPECT_EQ(Texts(), (std::vector<std::string>{"Only support 1, 8 or 24 bits scan."}));
        EXPECT_EQ(twain.GetState(), 5);
    }
    m_sink.Clear();
    WriteConfig({"mode Color", "three-pass true"});
    RecordingTwain twain;
    EXPECT_FALSE(twain.OpenAndEnable());
    EXPECT_EQ(twain.GetState(), 1);
    EXPECT_EQ(twain.dialogsShown, 0);
    ASSERT_EQ(m_sink.Messages().size(), 1u);
    EXPECT_NE(m_sink.Messages()[0].text.find("three passes"), std::string::npos);
}

TEST_F(SaneTest, ReadsOfThirtySevenBytesAssembleTheSameRows) {
    WriteConfig({"mode Color", "read-limit true", "read-limit-size 37"});
    RecordingTwain twain;
    Scan(twain);
    ASSERT_EQ(twain.images.size(), 1u);
    EXPECT_EQ(Differences(*twain.images.front(), ScanImage("--mode Color")), 0);
}

TEST_F(SaneTest, AHandScannerImageTakesTheRowsThatCame) {
    WriteConfig({"hand-scanner true"});
    RecordingTwain twain;
    Scan(twain);
    ASSERT_EQ(twain.images.size(), 1u);
    const auto reference = ScanImage("--hand-scanner=yes");
    EXPECT_EQ(Shell("identify -format '%w %h' " + Quote(reference)),
              std::to_string(twain.images.front()->m_nWidth) + " " +
                  std::to_string(twain.images.front()->m_nHeight));
    EXPECT_EQ(Differences(*twain.images.front(), reference), 0);
}

TEST_F(SaneTest, AnInputOutputErrorIsAScanFailureWithNoPicture) {
    // A plain picture leaves the reader thread in one write, which it has
    // finished when the failed read ends the scan.
    WriteConfig({"read-status-code \"SANE_STATUS_IO_ERROR\"", "test-picture \"Solid black\""});
    RecordingTwain twain;
    Scan(twain);
    EXPECT_TRUE(twain.images.empty());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Scan failure"}));
}

TEST_F(SaneTest, AnEarlyEndLeavesTheRowsWhite) {
    // A black picture, sent in one write before the early end cancels the
    // reader thread: none of it reaches the image.
    WriteConfig(
        {"mode Color", "read-status-code \"SANE_STATUS_EOF\"", "test-picture \"Solid black\""});
    RecordingTwain twain;
    Scan(twain);
    ASSERT_EQ(twain.images.size(), 1u);
    const CTiledImage& image = *twain.images.front();
    const std::vector<BYTE> rgb = orv::test::ImageRgb(image);
    EXPECT_EQ(std::count(rgb.begin(), rgb.end(), BYTE{255}), static_cast<long>(rgb.size()));
}

TEST_F(SaneTest, AScanThatEndsBeforeItsFirstReadWaitsForTheBackendsReader) {
    // The reader sleeps a millisecond before its one write, which a scan
    // ended at once would not wait for: the refused depth ends the scan before
    // any read, the failed read after one that returns nothing.
    struct Case {
        const char* line;
        const char* text;
    };
    for (const Case& c : {Case{"depth 16", "Only support 1, 8 or 24 bits scan."},
                          Case{"read-status-code \"SANE_STATUS_IO_ERROR\"", "Scan failure"}}) {
        WriteConfig({c.line, "test-picture \"Solid black\"", "read-delay true",
                     "read-delay-duration 1000"});
        m_sink.Clear();
        g_readerHadWritten.clear();
        RecordingTwain twain;
        Scan(twain);
        EXPECT_TRUE(twain.images.empty()) << c.line;
        EXPECT_EQ(Texts(), (std::vector<std::string>{c.text})) << c.line;
        EXPECT_EQ(g_readerHadWritten, (std::vector<bool>{true})) << c.line;
        EXPECT_EQ(twain.GetState(), 5) << c.line;
    }
}

TEST_F(SaneTest, EscCancelsTheScanAndKeepsNothing) {
    CancelAtStepProgress esc(3);
    ScopedProgressFactory install(&esc);
    RecordingTwain twain;
    Scan(twain);
    EXPECT_TRUE(twain.images.empty());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"User Break"}));
    EXPECT_EQ(esc.Captions(), (std::vector<std::string>{"Scanning"}));
    // The device waits for the next Scan, which works.
    EXPECT_EQ(twain.GetState(), 5);
    esc.SetCancelAt(0);
    m_sink.Clear();
    twain.ScanRequested();
    EXPECT_EQ(twain.images.size(), 1u);
}

TEST_F(SaneTest, WithoutADeviceTheAcquisitionSaysSo) {
    WriteConfig({}, false);
    RecordingTwain twain;
    EXPECT_FALSE(twain.OpenAndEnable());
    EXPECT_EQ(twain.errors, (std::vector<int>{kTwainOpenSourceFailed}));
    EXPECT_EQ(twain.LastStatusText(), "No scanner was found.");
    EXPECT_EQ(twain.GetState(), 1);
}

TEST_F(SaneTest, SelectSourceKeepsTheChosenDevice) {
    RecordingTwain twain;
    twain.choice = "test:1";
    EXPECT_TRUE(twain.SelectSource());
    EXPECT_EQ(twain.GetState(), 1);
    EXPECT_EQ(ScannerDeviceSetting(), "test:1");
    ASSERT_TRUE(twain.OpenAndEnable());
    EXPECT_EQ(twain.DeviceName(), "test:1");
}

TEST_F(SaneTest, TheDialogsOptionsAreTheDevicesStandardOnes) {
    RecordingTwain twain;
    ASSERT_TRUE(twain.OpenAndEnable());
    CScanOptions options(twain.Handle());
    const ScanOption* mode = options.Find(SANE_NAME_SCAN_MODE);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->texts, (std::vector<std::string>{"Gray", "Color"}));
    EXPECT_EQ(mode->text, "Gray");
    ASSERT_NE(options.Find(SANE_NAME_SCAN_BR_X), nullptr);
    EXPECT_EQ(options.Find(SANE_NAME_SCAN_BR_X)->unit, SANE_UNIT_MM);
    EXPECT_EQ(options.Number(SANE_NAME_SCAN_RESOLUTION), 100.0);
    EXPECT_TRUE(options.SetText(SANE_NAME_SCAN_MODE, "Color"));
    EXPECT_TRUE(options.SetNumber(SANE_NAME_SCAN_RESOLUTION, 50));
    EXPECT_TRUE(options.SetNumber(SANE_NAME_SCAN_BR_X, 20));
    EXPECT_EQ(options.Find(SANE_NAME_SCAN_MODE)->text, "Color");
    twain.ScanRequested();
    ASSERT_EQ(twain.images.size(), 1u);
    EXPECT_EQ(twain.images.front()->m_nBits, 24);
    EXPECT_EQ(twain.images.front()->m_nDpi, 50);
    EXPECT_EQ(Differences(*twain.images.front(), ScanImage("--mode Color --resolution 50 -x 20")),
              0);
}

TEST(ScanFixedPoint, SaneFixedReadsAsWholePlusFraction) {
    EXPECT_FLOAT_EQ(Fix32ToFloat(SANE_FIX(300.0)), 300.0f);
    EXPECT_FLOAT_EQ(Fix32ToFloat(SANE_FIX(25.4)), 25.4f);
    EXPECT_FLOAT_EQ(Fix32ToFloat(SANE_FIX(-0.5)), -0.5f);
    EXPECT_FLOAT_EQ(Fix32ToFloat(0x00018000), 1.5f);
}

// A device that reports the given parameters and sends its data in reads
// of the given sizes (cycled), then the end.
class ScriptedFrame : public IScanFrameSource {
public:
    ScriptedFrame(SANE_Parameters parameters, std::vector<BYTE> data, std::vector<int> reads)
        : m_parameters(parameters), m_data(std::move(data)), m_reads(std::move(reads)) {}
    SANE_Status GetParameters(SANE_Parameters& p) override {
        p = m_parameters;
        return SANE_STATUS_GOOD;
    }
    SANE_Status Read(SANE_Byte* out, SANE_Int max, SANE_Int* length) override {
        if (m_at >= m_data.size()) {
            *length = 0;
            return SANE_STATUS_EOF;
        }
        const int want = m_reads[m_next++ % m_reads.size()];
        const std::size_t n = std::min<std::size_t>(
            {static_cast<std::size_t>(want), static_cast<std::size_t>(max), m_data.size() - m_at});
        std::copy_n(m_data.begin() + static_cast<long>(m_at), n, out);
        m_at += n;
        *length = static_cast<SANE_Int>(n) + m_overReport;
        return SANE_STATUS_GOOD;
    }
    void Cancel() override { ++cancelled; }
    int cancelled = 0;
    int m_overReport = 0;

private:
    SANE_Parameters m_parameters;
    std::vector<BYTE> m_data;
    std::vector<int> m_reads;
    std::size_t m_next = 0;
    std::size_t m_at = 0;
};

SANE_Parameters Params(SANE_Frame format, int depth, int width, int bytes, int lines) {
    SANE_Parameters p{};
    p.format = format;
    p.last_frame = SANE_TRUE;
    p.depth = depth;
    p.pixels_per_line = width;
    p.bytes_per_line = bytes;
    p.lines = lines;
    return p;
}

TEST(ScanFrameTest, ParametersThatDescribeNoPictureAreRefused) {
    struct Case {
        SANE_Parameters p;
        int error;
    };
    const Case cases[] = {
        {Params(SANE_FRAME_GRAY, 8, 0, 0, 10), 105},
        {Params(SANE_FRAME_GRAY, 8, 10, 9, 10), 105},
        {Params(SANE_FRAME_RGB, 8, 10, 29, 10), 105},
        {Params(SANE_FRAME_GRAY, 1, 17, 2, 10), 105},
        {Params(SANE_FRAME_GRAY, 8, 10, 10, 0), 105},
        {Params(SANE_FRAME_GRAY, 8, 10, 10, -2), 105},
        {Params(SANE_FRAME_GRAY, 8, 10, 10 + (2 << 20), 10), 105},
        {Params(SANE_FRAME_RED, 8, 10, 10, 10), 107},
        {Params(SANE_FRAME_GRAY, 16, 10, 20, 10), 107},
        {Params(SANE_FRAME_RGB, 1, 10, 30, 10), 107},
    };
    for (const Case& c : cases) {
        ScriptedFrame frame(c.p, {}, {1});
        try {
            ReadScan(frame, 300);
            ADD_FAILURE() << "accepted " << c.p.pixels_per_line << " " << c.p.bytes_per_line;
        } catch (const ErrorId& e) {
            EXPECT_EQ(e.id(), c.error) << c.p.pixels_per_line << " " << c.p.bytes_per_line;
        }
        EXPECT_EQ(frame.cancelled, 1);
    }
}

TEST(ScanFrameTest, RowsAssembleAlikeFromReadsOfAnySizeAndPaddedLines) {
    // 5 RGB pixels per row, lines padded to 17 bytes, 4 rows.
    std::vector<BYTE> data;
    for (int y = 0; y < 4; ++y) {
        for (int i = 0; i < 17; ++i) {
            data.push_back(static_cast<BYTE>(y * 40 + i));
        }
    }
    const SANE_Parameters p = Params(SANE_FRAME_RGB, 8, 5, 17, 4);
    ScriptedFrame whole(p, data, {1000});
    const auto reference = ReadScan(whole, 200);
    for (const std::vector<int>& reads : {std::vector<int>{1}, {3, 7}, {16}, {17}, {18, 2}}) {
        ScriptedFrame pieces(p, data, reads);
        const auto image = ReadScan(pieces, 200);
        EXPECT_EQ(orv::test::ImageRgb(*image), orv::test::ImageRgb(*reference));
    }
    // Red first as sent, blue first as stored.
    std::vector<BYTE> row(15);
    reference->GetRow(row.data(), 1);
    EXPECT_EQ(row[0], 42);
    EXPECT_EQ(row[2], 40);
    EXPECT_EQ(reference->m_nDpi, 200);
}

TEST(ScanFrameTest, ACountBeyondTheBufferIsNotBelieved) {
    // The device claims a megabyte more than it wrote: nothing beyond the
    // read buffer is touched and the image keeps its reported size.
    const SANE_Parameters p = Params(SANE_FRAME_GRAY, 8, 4, 4, 3);
    ScriptedFrame frame(p, {1, 2, 3, 4, 5, 6}, {6});
    frame.m_overReport = 1 << 20;
    const auto image = ReadScan(frame, 100);
    ASSERT_EQ(image->m_nHeight, 3);
    std::vector<BYTE> row(4);
    image->GetRow(row.data(), 0);
    EXPECT_EQ(row, (std::vector<BYTE>{1, 2, 3, 4}));
}

TEST(ScanFrameTest, LineartOneIsBlackAsSent) {
    // 10 pixels: bits 1100000001 -> black, black, white ... black.
    const SANE_Parameters p = Params(SANE_FRAME_GRAY, 1, 10, 2, 1);
    ScriptedFrame frame(p, {0xC0, 0x40}, {2});
    const auto image = ReadScan(frame, 100);
    ASSERT_EQ(image->m_nBits, 1);
    EXPECT_EQ(image->GetPixelColor(0, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(image->GetPixelColor(2, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image->GetPixelColor(9, 0) & 0xFFFFFF, 0u);
}

}  // namespace
}  // namespace orv::scan
