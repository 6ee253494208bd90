/*
 * Exercises the platform layer one area at a time: random numbers, number formatting, errors and
 * their texts, interface language, files, events, progress, message reporting, code pages, bitmap
 * sizes and folders. Several tests change state that belongs to the whole process, such as the
 * locale, language, environment, file mask, message sink or profile, and put it back so that later
 * tests start from known ground. Where a change could not be undone, as with the file-size limit,
 * a forked child makes it and reports through a pipe. Expected numbers and texts are written out
 * literally, so a change to a table or a rounding rule shows here.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/CLocale.h"
#include "platform/DibHeaders.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/Iconv.h"
#include "platform/InterfaceLanguage.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Progress.h"
#include "platform/Random.h"
#include "platform/SafeWrite.h"
#include "platform/Strings.h"
#include "support/CancelAtStepProgress.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

// Defined by the sanitizer's runtime and by our defaults when built with it.
extern "C" void __asan_init() __attribute__((weak));
// Weak, so the program links without a definition; the address is then null and has to be tested
// before a call.
extern "C" const char* __lsan_default_suppressions() __attribute__((weak));

namespace {

// The values agree with the recurrence state = state * 214013 + 2531011, giving bits 16 to 30.
// From seed 0 the first state is 2531011, and 2531011 / 65536 is 38; from seed 1 it is 2745024,
// which gives 41.
TEST(RandomTest, MatchesTheRuntimeSequence) {
    orv::SeedRand(0);
    const int expected0[] = {38, 7719, 21238, 2437, 8855};
    for (int v : expected0) {
        EXPECT_EQ(orv::Rand(), v);
    }
    // Seed 1 is the state of a thread that never seeded.
    int fresh = -1;
    // This thread was seeded with 0 above, so only a new thread can show the unseeded state. The
    // join comes before the read of fresh, which is a plain int.
    std::thread([&fresh] { fresh = orv::Rand(); }).join();
    EXPECT_EQ(fresh, 41);
    orv::MsvcRandom r(1);
    EXPECT_EQ(r.Next(), 41);
    EXPECT_EQ(r.Next(), 18467);
}

TEST(CLocaleTest, FormattingAndParsingIgnoreTheProcessLocale) {
    // A locale with a decimal comma, when the machine has one; C otherwise.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale may overwrite the text the returned pointer refers
    // to.
    const std::string saved = old ? old : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/setup generates it)";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");  // the process locale really writes a decimal comma
    EXPECT_EQ(orv::FormatC("%.3f|%lf", 1.5, 2.25), "1.500|2.250000");
    double a = 0;
    double b = 0;
    EXPECT_EQ(orv::ScanC("3.75 4.5", "%lf %lf", &a, &b), 2);
    EXPECT_DOUBLE_EQ(a, 3.75);
    EXPECT_DOUBLE_EQ(b, 4.5);
    // Unlike the whole-text parsers, this one takes the leading number and ignores what follows
    // it.
    EXPECT_DOUBLE_EQ(orv::AtofC("2.5cm"), 2.5);
    std::setlocale(LC_ALL, saved.c_str());
}

// The whole-text parsers allow spaces around a number and a single leading sign, and return an
// empty optional for anything else, the empty text included. AtoiLeading is the lenient
// counterpart that stops at the first character that is no digit.
TEST(CLocaleTest, WholeTextParsesRejectTrailingJunk) {
    EXPECT_EQ(orv::ParseDouble(" 1.25 "), 1.25);
    EXPECT_FALSE(orv::ParseDouble("1.25x"));
    EXPECT_FALSE(orv::ParseDouble(""));
    EXPECT_EQ(orv::ParseInt("-12"), -12);
    EXPECT_FALSE(orv::ParseInt("12 3"));
    EXPECT_EQ(orv::ParseInt("+12"), 12);
    EXPECT_EQ(orv::ParseDouble("+0.5"), 0.5);
    EXPECT_FALSE(orv::ParseInt("+-12"));
    EXPECT_FALSE(orv::ParseDouble("+-0.5"));
    EXPECT_EQ(orv::AtoiLeading("  -7kg"), -7);
    // 0.1 has no exact binary value; the text must be the short form, not a run of digits such as
    // 0.10000000000000001.
    EXPECT_EQ(orv::FormatDouble(0.1), "0.1");
}

TEST(ErrorsTest, FileExceptionCausesMapToStringIds) {
    EXPECT_EQ(CFileException(CFileException::none, 0, "").StringId(), 57351);
    EXPECT_EQ(CFileException(CFileException::endOfFile, 0, "").StringId(), 57365);
    // 99 is no cause the class knows, so it gets the fallback id, the one after that of endOfFile.
    EXPECT_EQ(CFileException(99, 0, "").StringId(), 57366);
    EXPECT_EQ(CFileException::FromErrno(ENOENT, "x").m_cause, CFileException::fileNotFound);
    EXPECT_EQ(CFileException::FromErrno(ENOSPC, "x").m_cause, CFileException::diskFull);
    EXPECT_EQ(CFileException::FromErrno(EACCES, "x").m_cause, CFileException::accessDenied);
    const auto e = CFileException::FromErrno(ENOENT, "/no/such");
    EXPECT_EQ(e.m_lOsError, ENOENT);
    EXPECT_EQ(e.m_strFileName, "/no/such");
}

// A write that runs into the process's file-size limit is no full disk: the
// message says the file is larger than the process may write, names the
// file, and the cause stays the one every caller and record knows.
TEST(ErrorsTest, AFileSizeLimitIsNotAFullDisk) {
    // The texts below are compared literally, so the language must not depend on what ran before.
    SetLanguage(Language::English);
    const struct {
        int err;
        int cause;
        const char* text;
    } cases[] = {
        {ENOSPC, CFileException::diskFull, "The disk is full.\nFile: /out/job.rip"},
        {EDQUOT, CFileException::diskFull, "The disk is full.\nFile: /out/job.rip"},
        {EFBIG, CFileException::diskFull,
         "The file is larger than this process may write (its file-size limit, ulimit -f).\n"
         "File: /out/job.rip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const auto e = CFileException::FromErrno(c.err, "/out/job.rip");
        EXPECT_EQ(e.m_cause, c.cause);
        EXPECT_EQ(e.m_lOsError, c.err);
        EXPECT_EQ(e.Text(), c.text);
        // The generic path through an exception_ptr must find the same text as the exception
        // itself gives.
        EXPECT_EQ(orv::ErrorText(std::make_exception_ptr(e)), c.text);
    }

    // The same from a real write past a limit, in a child that has one.
    orv::test::TempDir dir;
    const auto path = dir / "big.bin";
    int out[2] = {-1, -1};
    ASSERT_EQ(::pipe(out), 0);
    // The limit is set in a child because it applies to the whole process, and an unprivileged
    // process cannot raise a lowered hard limit again. The child leaves by _exit, so it runs
    // neither the remaining tests nor the destructor of the TempDir it shares with the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        const rlimit limit{4096, 4096};
        // Each stage leaves its own text, so a failed comparison in the parent tells whether the
        // limit was not set, the write went through, or another error came.
        std::string said = "no limit";
        if (::setrlimit(RLIMIT_FSIZE, &limit) == 0) {
            said = "written whole";
            try {
                CFile file(path, CFile::modeCreate | CFile::modeWrite);
                // 12288 bytes against a limit of 4096: the system accepts the first 4096 and
                // refuses the rest with EFBIG, so the error appears only when the writer carries
                // on after a short write.
                const std::vector<char> data(3 * 4096, 'x');
                file.Write(data.data(), data.size());
            } catch (const CFileException& e) {
                said = e.Text();
            }
        }
        [[maybe_unused]] const ssize_t n = ::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buffer[512];
    // Read returns 0 only when no write end is left open, which is why the parent closes its own
    // copy first; otherwise this loop would never end.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(said,
              "The file is larger than this process may write (its file-size limit, ulimit -f).\n"
              "File: " +
                  path.string());
}

TEST(StringsTest, LanguagesAndFallback) {
    SetLanguage(Language::English);
    EXPECT_EQ(LoadString(57368), "FILE  BAD DATA");
    EXPECT_EQ(LoadString(57370), "User Break");
    EXPECT_EQ(LoadString(57349), "FILE TYPE ERROR");
    // An id without an entry yields an empty string, not an error.
    EXPECT_EQ(LoadString(1), "");
    for (Language l : {Language::SimplifiedChinese, Language::TraditionalChinese}) {
        SetLanguage(l);
        for (int id : {57349, 57350, 57367, 57368, 57369, 57370}) {
            EXPECT_TRUE(HasString(id, l)) << id;
            EXPECT_NE(LoadString(id), "") << id;
        }
    }
    SetLanguage(Language::SimplifiedChinese);
    EXPECT_EQ(LoadString(57370), "用户中断");
    // The language outlives the test, so English is put back.
    SetLanguage(Language::English);
}

// The environment chooses the language as the window's toolkit reads it.
TEST(StringsTest, TheEnvironmentChoosesTheInterfaceLanguage) {
    // The order matches the columns of Case::values, since both are walked with the same index.
    constexpr const char* kVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
    struct Case {
        const char* values[4];  // LC_ALL, LC_MESSAGES, LANG, LANGUAGE; null: unset
        Language language;
    };
    // The first non-empty value of LC_ALL, LC_MESSAGES and LANG gives the locale. LANGUAGE then
    // overrides it by its first entry, unless the locale is C or POSIX: "zh_TW:en" over en_US
    // gives Traditional, but ":zh_TW" starts with an empty entry and gives English. A bare "zh"
    // means Simplified, except over a zh_TW locale, where Traditional stays.
    const Case cases[] = {
        {{nullptr, nullptr, "zh_CN.UTF-8", nullptr}, Language::SimplifiedChinese},
        {{nullptr, nullptr, "zh_TW.UTF-8", nullptr}, Language::TraditionalChinese},
        {{nullptr, nullptr, "zh_CN.GB18030", nullptr}, Language::SimplifiedChinese},
        {{nullptr, nullptr, "zh_HK.UTF-8@stroke", nullptr}, Language::TraditionalChinese},
        {{nullptr, nullptr, "zh", nullptr}, Language::SimplifiedChinese},
        {{nullptr, nullptr, "C.UTF-8", nullptr}, Language::English},
        {{nullptr, nullptr, nullptr, nullptr}, Language::English},
        {{"zh_TW.UTF-8", nullptr, "zh_CN.UTF-8", nullptr}, Language::TraditionalChinese},
        {{"", "zh_TW.UTF-8", "en_US.UTF-8", nullptr}, Language::TraditionalChinese},
        {{nullptr, "C", "zh_CN.UTF-8", nullptr}, Language::English},
        {{nullptr, nullptr, "zh_CN.UTF-8", "en_US"}, Language::English},
        {{nullptr, nullptr, "zh_CN.UTF-8", "en"}, Language::English},
        {{nullptr, nullptr, "en_US.UTF-8", "zh_TW:en"}, Language::TraditionalChinese},
        {{nullptr, nullptr, "en_US.UTF-8", "zh"}, Language::SimplifiedChinese},
        {{nullptr, nullptr, "zh_TW.UTF-8", "zh"}, Language::TraditionalChinese},
        {{nullptr, nullptr, "en_US.UTF-8", ":zh_TW"}, Language::English},
        {{nullptr, nullptr, "POSIX", "zh_TW"}, Language::English},
        {{nullptr, nullptr, "en_US.UTF-8", "zh_Hant_TW"}, Language::TraditionalChinese},
    };
    // Copies, because setenv may invalidate what getenv returned; nullopt keeps an unset variable
    // apart from an empty one.
    std::vector<std::optional<std::string>> saved;
    for (const char* name : kVariables) {
        const char* value = std::getenv(name);
        saved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    for (const Case& c : cases) {
        std::string shown;
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            if (c.values[i] != nullptr) {
                ::setenv(kVariables[i], c.values[i], 1);
                shown += std::string(kVariables[i]) + "=" + c.values[i] + " ";
            } else {
                ::unsetenv(kVariables[i]);
            }
        }
        EXPECT_EQ(EnvironmentLanguage(), c.language) << shown;
    }
    for (std::size_t i = 0; i < std::size(kVariables); ++i) {
        if (saved[i]) {
            ::setenv(kVariables[i], saved[i]->c_str(), 1);
        } else {
            ::unsetenv(kVariables[i]);
        }
    }
}

TEST(FileTest, ReadWriteSeekAndErrors) {
    orv::test::TempDir dir;
    const auto path = dir / "f.bin";
    {
        CFile f(path, CFile::modeCreate | CFile::modeReadWrite);
        f.Write("hello world", 11);
        EXPECT_EQ(f.GetLength(), 11u);
        f.Seek(6, CFile::begin);
        char buf[5];
        f.ReadExact(buf, 5);
        EXPECT_EQ(std::string(buf, 5), "world");
        // At the end of the file Read reports 0 bytes, while ReadExact treats the same shortage as
        // an error.
        EXPECT_EQ(f.Read(buf, 5), 0u);
        EXPECT_THROW(f.ReadExact(buf, 1), CFileException);
        // The arguments are data, count, offset: one byte at offset 6 turns "world" into "World".
        f.WriteAt("W", 1, 6);
        char c = 0;
        EXPECT_EQ(f.ReadAt(&c, 1, 6), 1u);
        EXPECT_EQ(c, 'W');
    }
    try {
        CFile missing(dir / "nope", CFile::modeRead);
        FAIL();
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    }
}

TEST(SafeWriteTest, CommitReplacesAndAbandonKeepsTheOldFile) {
    orv::test::TempDir dir;
    const auto target = dir / "data.txt";
    orv::WriteFileAtomic(target, std::string_view("old"));
    {
        orv::SafeFileWriter w(target);
        w.Write("new contents");
        EXPECT_TRUE(std::filesystem::exists(w.TempPath()));
        // Destroyed without Commit: like an error or Esc half way.
    }
    EXPECT_EQ(orv::ReadWholeFile(target), "old");
    {
        orv::SafeFileWriter w(target);
        w.Write("new contents");
        w.Commit();
    }
    EXPECT_EQ(orv::ReadWholeFile(target), "new contents");
    // One entry means that neither the abandoned writer nor the committed ones left a temporary
    // file behind.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++files;
    }
    EXPECT_EQ(files, 1);
    // A missing folder is reported when the writer is constructed, before any data is handed over.
    EXPECT_THROW(orv::SafeFileWriter(dir / "missing" / "x"), CFileException);
}

// A new file gets the usual permissions under the process's mask; a replaced
// file keeps its own.
TEST(SafeWriteTest, PermissionsFollowTheMaskOrTheReplacedFile) {
    orv::test::TempDir dir;
    // The mask belongs to the process, so it is restored right after the write. The new file gets
    // 0666 without the bits of 027, which is 0640.
    const mode_t saved = ::umask(027);
    orv::WriteFileAtomic(dir / "new.txt", "a");
    ::umask(saved);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // 0604 differs from what the usual masks give a new file, so finding it again shows that the
    // mode came from the replaced file.
    ASSERT_EQ(::chmod((dir / "new.txt").c_str(), 0604), 0);
    orv::WriteFileAtomic(dir / "new.txt", "b");
    ASSERT_EQ(::stat((dir / "new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
}

TEST(AutoResetEventTest, ReleasesOneWaitPerSet) {
    orv::AutoResetEvent e;
    // A timeout of 0 only polls; the second poll after Set fails because the first one used the
    // signal up.
    EXPECT_FALSE(e.WaitFor(std::chrono::milliseconds(0)));
    e.Set();
    EXPECT_TRUE(e.WaitFor(std::chrono::milliseconds(0)));
    EXPECT_FALSE(e.WaitFor(std::chrono::milliseconds(0)));

    orv::AutoResetEvent ping;
    orv::AutoResetEvent pong;
    // A plain int is enough: the thread changes it only between ping and pong, and the main thread
    // reads it after the join. A lost Set would leave both sides waiting.
    int count = 0;
    std::thread t([&] {
        for (int i = 0; i < 100; ++i) {
            ping.Wait();
            ++count;
            pong.Set();
        }
    });
    for (int i = 0; i < 100; ++i) {
        ping.Set();
        pong.Wait();
    }
    t.join();
    EXPECT_EQ(count, 100);
}

TEST(ProgressTest, HeadlessNeverCancelsAndTestDoubleCancelsOnceAtStepN) {
    {
        // Made before any factory is installed, so this is the default window, which returns 0 for
        // each step.
        CProgressWnd p(10);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(p.StepIt(i), 0);
        }
    }
    orv::CancelAtStepProgress cancel(3);
    // Declared after the double it points to and before the window made through it, so destruction
    // runs in the safe order.
    ScopedProgressFactory guard(&cancel);
    CProgressWnd p(100, "Saving");
    EXPECT_EQ(p.StepIt(0), 0);
    EXPECT_EQ(p.StepIt(1), 0);
    // Steps are counted from 1, so the third call cancels although its position is 2; the next
    // call returns 0 again.
    EXPECT_EQ(p.StepIt(2), kEscapeKey);
    EXPECT_EQ(p.StepIt(3), 0);
    EXPECT_EQ(cancel.Steps(), 4);
    EXPECT_EQ(cancel.LastPosition(), 3);
    ASSERT_EQ(cancel.Captions().size(), 1u);
    EXPECT_EQ(cancel.Captions()[0], "Saving");
}

TEST(MessagesTest, ReportersShowOneMessageWithTheStringTableText) {
    SetLanguage(Language::English);
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink guard(&sink);
    ShowResString(57368);
    ShowFileError(CFileException(CFileException::diskFull, ENOSPC, "x"));
    ReportException(std::make_exception_ptr(ErrorId(57370)));
    ReportException(std::make_exception_ptr(std::bad_alloc()));
    // A thrown double matches no exception type the reporter knows and ends in the general text.
    ReportException(std::make_exception_ptr(42.0));
    const auto m = sink.Messages();
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0].text, "FILE  BAD DATA");
    EXPECT_EQ(m[0].caption, "Orvane RIP");
    EXPECT_EQ(m[1].text, "The disk is full.\nFile: x");
    EXPECT_EQ(m[2].text, "User Break");
    EXPECT_EQ(m[3].text, "OUT OF MEMORY");
    EXPECT_EQ(m[4].text, "System Error");
    sink.QueueAnswer(IDYES);
    EXPECT_EQ(ShowMessageBox("Overwrite?", MB_YESNOCANCEL), IDYES);
    // The queued answer served one box; with the queue empty the sink answers cancel.
    EXPECT_EQ(ShowMessageBox("Overwrite?", MB_YESNOCANCEL), IDCANCEL);
}

TEST(IconvTest, GbkRoundTrip) {
    const std::string utf8 = "墨水定义";
    const auto gbk = orv::Utf8ToGbk(utf8);
    ASSERT_TRUE(gbk);
    // Four characters of two bytes each.
    EXPECT_EQ(gbk->size(), 8u);
    EXPECT_EQ(orv::GbkToUtf8(*gbk), utf8);
    // 0x81 opens a two-byte character whose second byte is absent, so the conversion returns
    // nothing.
    EXPECT_FALSE(orv::GbkToUtf8(std::string("\x81", 1)));
}

TEST(DibTest, LayoutAndResolution) {
    // Dots per inch divided by 0.0254 and rounded: 72 gives 2834.6, so 2835. A result beyond int
    // is held at its maximum.
    EXPECT_EQ(DpiToPelsPerMeter(300), 11811);
    EXPECT_EQ(DpiToPelsPerMeter(72), 2835);
    EXPECT_EQ(DpiToPelsPerMeter(2000000000), 2147483647);
    // Rows are padded to four bytes: 5 pixels of 24 bits take 15 bytes, so 16; 33 pixels of 1 bit
    // take 5, so 8.
    EXPECT_EQ(DibRowBytes(5, 24), 16);
    EXPECT_EQ(DibRowBytes(33, 1), 8);
    EXPECT_EQ(RGB(1, 2, 3), 0x030201u);
}

TEST(PathsTest, ProgramAndScratchFolders) {
    orv::test::TempDir dir;
    orv::SetProgramFolder(dir.path());
    EXPECT_EQ(orv::ProgramFolder(), dir.path());
    // An empty path drops the override, and the folder is worked out again.
    orv::SetProgramFolder({});
    EXPECT_FALSE(orv::ProgramFolder().empty());

    SetAppProfile(std::make_shared<CProfile>());
    EXPECT_EQ(orv::ScratchFolder(), orv::SystemTempFolder());
    WriteProfileString("SystemSetUp", "TmpDisk", dir.path().string());
    EXPECT_EQ(orv::ScratchFolder(), dir.path());
    // A configured folder that does not exist is passed over for the system's one.
    WriteProfileString("SystemSetUp", "TmpDisk", (dir / "gone").string());
    EXPECT_EQ(orv::ScratchFolder(), orv::SystemTempFolder());
    SetAppProfile(nullptr);
    EXPECT_GT(orv::PhysicalMemoryBytes(), 0u);
}

// The leak checker of an AddressSanitizer build, by either compiler, is told
// to leave the system libraries' caches alone.
TEST(SanitizerDefaults, AnAddressSanitizerBuildSuppressesTheSystemLibrariesLeaks) {
    // The runtime defines this symbol only in an AddressSanitizer build, so its address tells the
    // builds apart.
    if (&__asan_init == nullptr) {
        GTEST_SKIP() << "not an AddressSanitizer build";
    }
    // An ASSERT, because the next statement calls through this address.
    ASSERT_NE(&__lsan_default_suppressions, nullptr);
    EXPECT_NE(std::string(__lsan_default_suppressions()).find("leak:libfontconfig.so"),
              std::string::npos);
}

}  // namespace
