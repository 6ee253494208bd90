// The progress line of the headless printing tool: percent, rows and the time
// left from the pace so far; the indicator rewrites one line and answers Esc
// once after Ctrl+C.
#include "printengine/TerminalProgress.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Strings.h"

namespace {

TEST(TerminalProgressTest, LineShowsPercentRowsAndTimeLeft) {
    const struct {
        int position, range;
        double elapsed;
        const char* line;
    } cases[] = {
        {0, 2000, 0.0, "Printing... 0 % (0 of 2000 rows)"},
        {500, 2000, 10.0, "Printing... 25 % (500 of 2000 rows), about 30 s left"},
        {1999, 2000, 100.0, "Printing... 99 % (1999 of 2000 rows), about 1 s left"},
        {100, 1000, 20.0, "Printing... 10 % (100 of 1000 rows), about 3 min 0 s left"},
        {10, 10000, 5.0, "Printing... 0 % (10 of 10000 rows), about 1 h 23 min left"},
        {2000, 2000, 50.0, "Printing... 100 % (2000 of 2000 rows)"},
        {2500, 2000, 50.0, "Printing... 100 % (2000 of 2000 rows)"},
        {-3, 2000, 1.0, "Printing... 0 % (0 of 2000 rows)"},
        {0, 0, 1.0, "Printing... 0 % (0 of 0 rows)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orv::FormatProgressLine("Printing...", c.position, c.range, c.elapsed), c.line)
            << c.position << "/" << c.range;
    }
}

// Under a Chinese interface the whole line is Chinese: its words, the time
// left, and the fixed English captions of the print engine and the codec,
// a file's name kept; a caption that is no such word shows as it came.
TEST(TerminalProgressTest, TheLineSpeaksTheInterfaceLanguage) {
    using L = Language;
    const struct {
        L language;
        const char* caption;
        int position, range;
        double elapsed;
        const char* line;
    } cases[] = {
        {L::SimplifiedChinese, "Printing...", 500, 2000, 10.0,
         "正在打印... 25 %（500 / 2000 行），约剩 30 秒"},
        {L::TraditionalChinese, "Printing...", 500, 2000, 10.0,
         "正在列印... 25 %（500 / 2000 列），約剩 30 秒"},
        {L::TraditionalChinese, "Loading", 696, 1000, 1.0,
         "正在載入 69 %（696 / 1000 列），約剩 1 秒"},
        {L::SimplifiedChinese, "Loading...", 100, 1000, 20.0,
         "正在加载... 10 %（100 / 1000 行），约剩 3 分 0 秒"},
        {L::TraditionalChinese, "Reading", 10, 10000, 5.0,
         "正在讀取 0 %（10 / 10000 列），約剩 1 小時 23 分"},
        {L::SimplifiedChinese, "Loading  pic.pcx", 0, 10, 0.0,
         "正在加载  pic.pcx 0 %（0 / 10 行）"},
        {L::TraditionalChinese, "Saving  out.tif", 10, 10, 1.0,
         "正在儲存  out.tif 100 %（10 / 10 列）"},
        {L::SimplifiedChinese, "Prepare  a.xjf", 5, 10, 0.0, "正在准备  a.xjf 50 %（5 / 10 行）"},
        {L::SimplifiedChinese, "Loading pictures", 5, 10, 0.0,
         "Loading pictures 50 %（5 / 10 行）"},
    };
    const L before = CurrentLanguage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        SetLanguage(c.language);
        EXPECT_EQ(orv::FormatProgressLine(c.caption, c.position, c.range, c.elapsed), c.line);
    }
    SetLanguage(before);
}

TEST(TerminalProgressTest, IndicatorRewritesOneLineAndAnswersEscOnceAfterInterrupt) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    volatile std::sig_atomic_t interrupted = 0;
    {
        orv::CTerminalProgress factory(out, true, &interrupted);
        auto indicator = factory.Create(200, "Printing...");
        EXPECT_EQ(indicator->Step(0), 0);
        EXPECT_EQ(indicator->Step(1), 0);  // the same percent: no new line
        EXPECT_EQ(indicator->Step(100), 0);
        interrupted = 1;
        EXPECT_EQ(indicator->Step(150), kEscapeKey);
        EXPECT_EQ(indicator->Step(160), 0);
    }
    std::fclose(out);
    const std::string written(text, size);
    std::free(text);
    EXPECT_EQ(written.find('\n'), written.size() - 1) << written;  // one line, ended once
    EXPECT_NE(written.find("\rPrinting... 50 % (100 of 200 rows)"), std::string::npos) << written;
    EXPECT_NE(written.find("\rPrinting... 80 % (160 of 200 rows)"), std::string::npos) << written;

    // Not on a terminal: nothing is written, Ctrl+C still stops the job.
    char* quiet = nullptr;
    std::size_t quietSize = 0;
    std::FILE* none = ::open_memstream(&quiet, &quietSize);
    {
        orv::CTerminalProgress factory(none, false, &interrupted);
        EXPECT_EQ(factory.Create(200, {})->Step(100), kEscapeKey);
    }
    std::fclose(none);
    EXPECT_EQ(quietSize, 0U);
    std::free(quiet);
}

}  // namespace
