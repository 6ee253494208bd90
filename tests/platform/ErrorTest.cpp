/*
 * Checks how failures become text for the user. Errors are wrapped in std::exception_ptr and given
 * to orv::ErrorText, which picks the wording from a string table, a plain text or the error's
 * cause. Other tests check that the error value survives a catch by standard type, that the
 * language is chosen when the text is asked for, and that FormatArgs fills in a format from a list
 * of arguments.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Strings.h"

namespace {

// The language is shared by the whole process, so it is set to English before and after each test:
// the expected texts are English, and one test switches to Chinese.
class ErrorTextTest : public ::testing::Test {
protected:
    void SetUp() override { SetLanguage(Language::English); }
    void TearDown() override { SetLanguage(Language::English); }
};

// Every form of failure the engine throws is reported with its own text.
TEST_F(ErrorTextTest, EveryFormIsRenderedWithItsRealText) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string expected;
    };
    // Where the id has no text, as with 999999, the cause's own text is used. A foreign
    // exception's message is not shown: the runtime_error holding x gives the general system
    // error. A thrown integer is treated as an id.
    const std::vector<Case> cases = {
        {"string id", std::make_exception_ptr(ErrorId(kErrFileBadData)), "FILE  BAD DATA"},
        {"file exception naming its file",
         std::make_exception_ptr(CFileException(CFileException::fileNotFound, ENOENT, "a.tif")),
         "The file could not be located.\nFile: a.tif"},
        {"file exception without a name",
         std::make_exception_ptr(CFileException(CFileException::badPath, 0, "")),
         "All or part of the path is invalid."},
        {"id with arguments and a cause",
         std::make_exception_ptr(orv::ErrorAs<std::runtime_error>(
             61101, {std::string("/x/EDPar.txt"), orv::ErrnoText(ENOENT)}, orv::OsCause(ENOENT))),
         "Cannot open the error-diffusion parameter file /x/EDPar.txt: " + orv::ErrnoText(ENOENT)},
        {"integer argument",
         std::make_exception_ptr(orv::ErrorAs<std::invalid_argument>(61104, {33LL})),
         "Error diffusion handles 1 to 32 ink channels, not 33."},
        {"plain text",
         std::make_exception_ptr(orv::ErrorAs<std::runtime_error>::Plain("Double Channel Error!")),
         "Double Channel Error!"},
        {"library cause without a table text",
         std::make_exception_ptr(ErrorId(999999, {}, orv::LibraryCause("libtiff: bad strip"))),
         "libtiff: bad strip"},
        {"out of memory", std::make_exception_ptr(std::bad_alloc()), "OUT OF MEMORY"},
        {"thrown integer", std::make_exception_ptr(kErrUserBreak), "User Break"},
        {"foreign exception", std::make_exception_ptr(std::runtime_error("x")), "System Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(orv::ErrorText(c.error), c.expected);
    }
}

// The standard categories callers catch by still hold the error value.
TEST_F(ErrorTextTest, StandardCategoriesCarryTheErrorValue) {
    try {
        throw orv::ErrorAs<std::invalid_argument>(61104, {0LL});
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Error diffusion handles 1 to 32 ink channels, not 0.");
        // std::invalid_argument and orv::Error are separate bases of the thrown object, so a
        // dynamic_cast is needed to get from one to the other.
        const auto* value = dynamic_cast<const orv::Error*>(&e);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->Id(), 61104);
    }
    const CFileException file(CFileException::diskFull, ENOSPC, "out.tif");
    EXPECT_EQ(file.Id(), 57364);
    // A nonzero errno passed to the constructor is kept as an operating system cause, whose text
    // is rendered separately from the message.
    EXPECT_EQ(file.GetCause().kind, orv::ErrorCause::Kind::os);
    EXPECT_EQ(file.CauseText(), orv::ErrnoText(ENOSPC));
    EXPECT_EQ(ErrorId(57368).id(), 57368);
}

// The text is rendered when it is shown, in the language running then.
TEST_F(ErrorTextTest, TextFollowsTheLanguageAtTheTimeItIsShown) {
    // Both errors are made while the language is English, so the Chinese texts below show that no
    // wording was fixed at construction. The arguments, such as gone, are inserted untranslated.
    const auto error = std::make_exception_ptr(
        orv::ErrorAs<std::runtime_error>(61101, {std::string("EDPar.txt"), std::string("gone")}));
    const auto file = std::make_exception_ptr(CFileException(CFileException::fileNotFound, 0, ""));
    SetLanguage(Language::SimplifiedChinese);
    EXPECT_EQ(orv::ErrorText(error), "无法打开误差扩散参数文件 EDPar.txt：gone");
    EXPECT_EQ(orv::ErrorText(file), "找不到文件。");
}

TEST(FormatArgsTest, FillsConversionsInOrderAndNeverReadsPastTheList) {
    struct Case {
        const char* format;
        std::vector<orv::ErrorArg> args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"%d of %d bytes", {5LL, 10LL}, "5 of 10 bytes"},
        {"%ld %lu %x", {-3LL, 7LL, 255LL}, "-3 7 ff"},
        {"[%5s|%-4d]", {std::string("ab"), 42LL}, "[   ab|42  ]"},
        {"%.2f%%", {12.345}, "12.35%"},
        {"%d from a double", {2.9}, "2 from a double"},
        {"%s and %s", {std::string("one")}, "one and "},
        {"%c!", {65LL}, "A!"},
        {"100%", {}, "100%"},
        {"%y stays", {1LL}, "%y stays"},
    };
    // Arguments are converted to what the conversion asks for: 2.9 under %d gives 2, and 65 under
    // %c gives A. A conversion with no argument left gives nothing, so the second %s disappears,
    // while a lone percent sign or an unknown conversion stays as written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(orv::FormatArgs(c.format, c.args), c.expected);
    }
}

}  // namespace
