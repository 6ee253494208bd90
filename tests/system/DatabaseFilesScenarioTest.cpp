// With production logging on, the window holds the production database open
// while the user hands it the database's own files: data.db and its -shm,
// and a symbolic and a hard link to each, typed into File > Open, Open Job,
// Import Image and Import ColorCard, named on the command line of a launch
// the window takes over (to open and to print), and named by a job's block
// (handed to the window, and printed by orvane-print). Each is refused with a
// box or an answer that names the database. After each, sqlite3 writes to
// the database beside the window; the window keeps its locks (as the kernel
// lists them) and the database's log files throughout, its next print is
// recorded, every row sqlite3 wrote is there once and the file is whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/HeldLocks.h"
#include "system/RunningProgram.h"
#include "system/ScenarioSupport.h"
#include "system/VirtualDisplay.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

// Whether the process holds a lock on the file.
bool HoldsALockOn(pid_t pid, const fs::path& file) {
    return !LocksHeldOn(file, pid).empty();
}

class DatabaseFilesScenario : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
        const std::string picture = (home / "cyan.tif").string();
        ASSERT_TRUE(
            ImageMagickDraws("-size 120x80 xc:'rgb(0,160,230)' -density 100 -units "
                             "PixelsPerInch",
                             picture));
        ASSERT_TRUE(SampleToolLaysOut(home, job, {picture}));
        // A job whose block's picture is the database.
        std::ifstream in(job, std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::size_t at = text.find(picture);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, picture.size(), db.string());
        std::ofstream(databaseJob, std::ios::binary) << text;
        // The file dialogs start in the program folder; the first print makes
        // the database, the administrator's switch turns logging on.
        home.AddSettings({"[General]", "CurPath=" + home.path().string()});
        const RunResult first = home.RunProgram(ORV_PRINT_TOOL, Quote(job) + " --quiet");
        ASSERT_EQ(first.exitCode, 0) << first.output;
        ASSERT_EQ(home.Sql("UPDATE OtherParam SET ProduceManage = 1"), "");
    }

    // The window holds its locks on the database and its -shm, and the log
    // files are there; sqlite3 then writes beside it, which takes the log
    // files away from a window that has lost its locks.
    void ExpectTheWindowKeepsTheDatabase(const std::string& after) {
        SCOPED_TRACE("after " + after);
        EXPECT_TRUE(HoldsALockOn(window->Pid(), db)) << window->Output();
        EXPECT_TRUE(HoldsALockOn(window->Pid(), shm)) << window->Output();
        ++written;
        EXPECT_EQ(home.Sql("INSERT INTO CommonPrintNo (PrintNo) VALUES ('" +
                           std::to_string(written) + "')"),
                  "");
        EXPECT_TRUE(fs::exists(shm)) << "sqlite3 took the database for its own";
        EXPECT_TRUE(fs::exists(home / "data.db-wal"));
    }

    // Presses the keys in the window while it is still there, until it has
    // gone; false when the program ends first or, as a safety net only,
    // after two minutes.
    bool PressUntilGone(const std::string& shown, const std::string& keys) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        const std::string visible =
            "search --all --onlyvisible --pid " + std::to_string(window->Pid()) + " --name .";
        while (display.Xdotool(visible).output.find(shown + "\n") != std::string::npos) {
            if (::kill(window->Pid(), 0) != 0 || std::chrono::steady_clock::now() > until) {
                return false;
            }
            display.Xdotool("key --window " + shown + " " + keys);
        }
        return true;
    }

    // Answers the boxes the window shows until only the main window is left.
    void AnswerTheBoxes() {
        for (const std::string& box : display.TitledWindows()) {
            if (box != main) {
                ASSERT_TRUE(PressUntilGone(box, "Return")) << window->Output();
            }
        }
        ASSERT_TRUE(display.WaitForTitledWindows(1, window->Pid())) << window->Output();
    }

    // The window's menu, once it has opened over the window: the visible
    // window of the program's class that is not the main window (a menu
    // carries no title of its own). Empty when none opens: after two minutes,
    // as a safety net only.
    std::string OpenedMenu() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < until && ::kill(window->Pid(), 0) == 0) {
            std::istringstream ids(
                display.Xdotool("search --onlyvisible --class '^orvane$'").output);
            for (std::string id; std::getline(ids, id);) {
                if (!id.empty() && id != main) {
                    return id;
                }
            }
        }
        return {};
    }

    // Walks the open menu with the keys (it has the keyboard) and presses
    // Enter on the entry reached, again while the menu is still there: an
    // Enter that follows the walk closely can go unheard. False when the
    // program ends first or, as a safety net only, after two minutes.
    bool ChooseInMenu(const std::string& menu, const std::string& keys) {
        display.Xdotool("key " + keys);
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (
            display.Xdotool("search --onlyvisible --class '^orvane$'").output.find(menu + "\n") !=
            std::string::npos) {
            if (::kill(window->Pid(), 0) != 0 || std::chrono::steady_clock::now() > until) {
                return false;
            }
            // The key closes the menu, which xdotool reports as a failure.
            display.Xdotool("key Return");
        }
        return true;
    }

    // The user starts a dialog with the keys, or opens the File menu with
    // them and chooses in it with the menu's keys once it shows; types the name
    // into the dialog and presses Enter (again while the dialog is still up:
    // the dialog takes a typed name once it has looked it up); the window
    // refuses the file in a box, which the user answers.
    void TypeIntoDialog(const std::string& keys, const std::string& menuKeys,
                        const fs::path& name) {
        SCOPED_TRACE(keys + " " + menuKeys + " " + name.string());
        ASSERT_TRUE(display.PressKeys(main, keys));
        if (!menuKeys.empty()) {
            const std::string menu = OpenedMenu();
            ASSERT_FALSE(menu.empty()) << "no menu showed: " << window->Output();
            ASSERT_TRUE(ChooseInMenu(menu, menuKeys)) << window->Output();
        }
        const std::string dialog = display.WaitForWindow(window->Pid(), "^(Open|Import File)$");
        ASSERT_FALSE(dialog.empty()) << "no dialog showed: " << window->Output();
        ASSERT_EQ(display
                      .Xdotool("windowfocus --sync " + dialog + " key ctrl+a type " +
                               Quote(name.string()))
                      .exitCode,
                  0);
        ASSERT_TRUE(PressUntilGone(dialog, "Return")) << window->Output();
        ASSERT_TRUE(display.WaitForTitledWindows(2, window->Pid()))
            << "the file was not refused: " << window->Output();
        AnswerTheBoxes();
    }

    // A launch hands the window the command; the window refuses the file
    // and the launch says why.
    void HandOver(const std::string& arguments, const std::string& name) {
        SCOPED_TRACE(arguments);
        const RunResult r =
            home.RunProgramIn(home.path(), "timeout", "300 " + Quote(ORV_APP) + " " + arguments);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("belongs to the production database " + db.string()),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(name), std::string::npos) << r.output;
        AnswerTheBoxes();
    }

    ReferencePrinterHome home;
    const VirtualDisplay display;
    const fs::path db = home / "data.db";
    const fs::path shm = home / "data.db-shm";
    const std::string job = (home / "job.pjf").string();
    const std::string databaseJob = (home / "database.pjf").string();
    std::unique_ptr<RunningProgram> window;
    std::string main;
    int written = 0;
};

TEST_F(DatabaseFilesScenario, NoNameOfTheDatabasesFilesTakesTheWindowsHoldOnIt) {
    window = std::make_unique<RunningProgram>(home, ORV_APP, std::vector<std::string>{},
                                              "window.log", display.Name(), home.path());
    main = display.WaitForWindow(window->Pid(), "^Orvane RIP$");
    ASSERT_FALSE(main.empty()) << "the window did not show: " << window->Output();
    // A first key hides the start-up picture, which takes the key it hides on.
    ASSERT_TRUE(display.PressKeys(main, "Escape"));
    ASSERT_TRUE(HoldsALockOn(window->Pid(), db)) << "the window keeps the database open";
    ASSERT_TRUE(fs::exists(shm));
    ASSERT_EQ(::symlink(db.c_str(), (home / "db-link.tif").c_str()), 0);
    ASSERT_EQ(::symlink(shm.c_str(), (home / "shm-link.tif").c_str()), 0);
    ASSERT_EQ(::link(db.c_str(), (home / "db-hard.tif").c_str()), 0);
    ASSERT_EQ(::link(shm.c_str(), (home / "shm-hard.tif").c_str()), 0);
    const fs::path names[] = {db,
                              shm,
                              home / "db-link.tif",
                              home / "shm-link.tif",
                              home / "db-hard.tif",
                              home / "shm-hard.tif"};
    ASSERT_NO_FATAL_FAILURE(ExpectTheWindowKeepsTheDatabase("the window's start"));

    // File > Open (Ctrl+O of the window without a job).
    for (const fs::path& name : names) {
        ASSERT_NO_FATAL_FAILURE(TypeIntoDialog("ctrl+o", "", name));
        ASSERT_NO_FATAL_FAILURE(ExpectTheWindowKeepsTheDatabase("File > Open of " + name.string()));
    }
    // Handed by launches: to open, and to print.
    for (const fs::path& name : names) {
        ASSERT_NO_FATAL_FAILURE(HandOver(Quote(name.string()), name.string()));
        ASSERT_NO_FATAL_FAILURE(
            ExpectTheWindowKeepsTheDatabase("a launch opening " + name.string()));
        ASSERT_NO_FATAL_FAILURE(HandOver("/p " + Quote(name.string()), name.string()));
        ASSERT_NO_FATAL_FAILURE(
            ExpectTheWindowKeepsTheDatabase("a launch printing " + name.string()));
    }
    // A job whose block is the database: handed to open and to print, and
    // printed beside the window.
    ASSERT_NO_FATAL_FAILURE(HandOver(Quote(databaseJob), db.string()));
    ASSERT_NO_FATAL_FAILURE(ExpectTheWindowKeepsTheDatabase("a launch opening the job"));
    ASSERT_NO_FATAL_FAILURE(HandOver("/p " + Quote(databaseJob), db.string()));
    ASSERT_NO_FATAL_FAILURE(ExpectTheWindowKeepsTheDatabase("a launch printing the job"));
    const RunResult beside = home.RunProgram(ORV_PRINT_TOOL, Quote(databaseJob) + " --quiet");
    EXPECT_NE(beside.exitCode, 0) << beside.output;
    ASSERT_NO_FATAL_FAILURE(ExpectTheWindowKeepsTheDatabase("orvane-print of the job"));

    // A new job (Ctrl+N): Open Job is Ctrl+O now; Import ColorCard and
    // Import Image are in the File menu, ten and three down from its first
    // entry while no picture was imported (Recent Images is greyed).
    ASSERT_TRUE(display.PressKeys(main, "ctrl+n"));
    const std::string tenDown = "Down Down Down Down Down Down Down Down Down Down";
    for (const fs::path& name : names) {
        ASSERT_NO_FATAL_FAILURE(TypeIntoDialog("ctrl+o", "", name));
        ASSERT_NO_FATAL_FAILURE(ExpectTheWindowKeepsTheDatabase("Open Job of " + name.string()));
        ASSERT_NO_FATAL_FAILURE(TypeIntoDialog("alt+f", tenDown, name));
        ASSERT_NO_FATAL_FAILURE(
            ExpectTheWindowKeepsTheDatabase("Import ColorCard of " + name.string()));
    }
    for (const fs::path& name : names) {
        ASSERT_NO_FATAL_FAILURE(TypeIntoDialog("alt+f", "Down Down Down", name));
        ASSERT_NO_FATAL_FAILURE(
            ExpectTheWindowKeepsTheDatabase("Import Image of " + name.string()));
    }

    // The window's next print is recorded, in the file it holds.
    const std::string before = home.Sql("SELECT count(*) FROM PrintRecord");
    const RunResult printed =
        home.RunProgramIn(home.path(), "timeout", "300 " + Quote(ORV_APP) + " /p " + Quote(job));
    ASSERT_EQ(printed.exitCode, 0) << printed.output << window->Output();
    EXPECT_EQ(home.Sql("SELECT count(*) FROM PrintRecord"),
              std::to_string(std::stoi(before) + 1) + "\n");
    EXPECT_EQ(home.Sql("SELECT StopReasonID, PrintFiles LIKE '%job.pjf%' OR PrintFiles LIKE "
                       "'%cyan.tif%' FROM PrintRecord ORDER BY PrintID DESC LIMIT 1"),
              "1|1\n");
    ASSERT_NO_FATAL_FAILURE(ExpectTheWindowKeepsTheDatabase("the window's print"));

    ASSERT_EQ(::kill(window->Pid(), SIGTERM), 0);
    EXPECT_EQ(window->Wait(), 0) << window->Output();
    EXPECT_EQ(home.Sql("PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(home.Sql("SELECT count(*), count(DISTINCT PrintNo) FROM CommonPrintNo"),
              std::to_string(written) + "|" + std::to_string(written) + "\n");
    EXPECT_EQ(home.Sql("SELECT count(*) = count(DISTINCT PrintID) FROM PrintRecord"), "1\n");
}

}  // namespace
}  // namespace orv::test::system
