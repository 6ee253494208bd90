#pragma once
// What a scenario needs to act as a user: a private program folder seeded
// from the build's data, our programs started as child processes with their
// output captured, and real tools (ImageMagick, sqlite3) run the same way.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/ReferencePrinterInks.h"
#include "support/TempDir.h"

namespace orv::test::system {

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// The words of a command line, each quoted.
inline std::string Quote(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        line += (line.empty() ? "" : " ") + Quote(word);
    }
    return line;
}

struct RunResult {
    int exitCode = -1;   // -1 when the program did not end by itself
    std::string output;  // standard output and standard error, interleaved
};

// Runs a shell command line and keeps everything it printed.
inline RunResult RunCommand(const std::string& commandLine) {
    RunResult result;
    FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) {
        result.output += buffer.data();
    }
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The build's folder, beside its programs.
inline std::filesystem::path BuildFolder() {
    return std::filesystem::path(ORV_PROGRAM_DIR).parent_path();
}

// Every install of the build (cmake --install, cpack) writes CMake's one
// manifest and the record of the last install beside it, so those of
// scenarios running side by side take turns: one turn lasts as long as this
// object.
class InstallTurn {
public:
    InstallTurn()
        : m_lock(::open((BuildFolder() / "install-scenario.lock").c_str(),
                        O_CREAT | O_RDWR | O_CLOEXEC, 0600)) {
        if (m_lock >= 0) {
            ::flock(m_lock, LOCK_EX);
        }
    }
    ~InstallTurn() {
        if (m_lock >= 0) {
            ::close(m_lock);
        }
    }
    InstallTurn(const InstallTurn&) = delete;
    InstallTurn& operator=(const InstallTurn&) = delete;

private:
    int m_lock;
};

// "cmake --install" of the build into prefix, in a turn the caller holds.
inline RunResult InstallBuildInto(const std::filesystem::path& prefix,
                                  const InstallTurn& /*turn*/) {
    return RunCommand("cmake --install " + Quote(BuildFolder().string()) + " --prefix " +
                      Quote(prefix.string()));
}

// The same in a turn of its own.
inline RunResult InstallBuildInto(const std::filesystem::path& prefix) {
    const InstallTurn turn;
    return InstallBuildInto(prefix, turn);
}

// A program folder of its own, as a fresh installation has it: the build's
// ink definitions, diffusion parameters and profiles, and whatever settings
// the scenario writes.
class ProgramHome {
public:
    ProgramHome() {
        namespace fs = std::filesystem;
        for (const char* name : {"InkDefine.dat", "EDPar.txt", "profile"}) {
            const fs::path from = fs::path(ORV_PROGRAM_DIR) / name;
            if (fs::exists(from)) {
                fs::copy(from, m_dir.path() / name, fs::copy_options::recursive);
            }
        }
        // A runtime folder of its own: the single-instance lock and socket of
        // scenarios running side by side never meet.
        fs::create_directory(Runtime());
        fs::permissions(Runtime(), fs::perms::owner_all);
    }

    std::filesystem::path Runtime() const { return m_dir.path() / "runtime"; }

    const std::filesystem::path& path() const { return m_dir.path(); }
    std::filesystem::path operator/(const std::string& name) const { return m_dir / name; }

    // Appends CR LF lines to the settings file, as the program writes it.
    void AddSettings(std::initializer_list<std::string> lines) const {
        std::ofstream ini(m_dir.path() / "Orvane.ini", std::ios::app | std::ios::binary);
        for (const std::string& line : lines) {
            ini << line << "\r\n";
        }
    }

    // Runs one of our programs with this folder as its program folder and no display.
    RunResult RunProgram(const std::string& program, const std::string& arguments) const {
        return RunCommand(Environment() + Quote(program) + " " + arguments);
    }

    // The same with more environment variables ("LANG=zh_CN.UTF-8"), each
    // variable of variablesUnset taken away first.
    RunResult RunProgramWith(const std::string& variablesUnset, const std::string& variables,
                             const std::string& program, const std::string& arguments) const {
        return RunCommand(CommandWith(variablesUnset, variables, program, arguments));
    }

    // The same at a terminal (the pseudo-terminal of script(1)), where our
    // programs show their progress: the output is what the terminal showed.
    RunResult RunProgramAtTerminal(const std::string& variablesUnset, const std::string& variables,
                                   const std::string& program, const std::string& arguments) const {
        return RunCommand("script -qec " +
                          Quote(CommandWith(variablesUnset, variables, program, arguments)) +
                          " /dev/null </dev/null");
    }

    // The same, as a user at a prompt in the folder runs it.
    RunResult RunProgramIn(const std::filesystem::path& folder, const std::string& program,
                           const std::string& arguments) const {
        return RunCommand("cd " + Quote(folder.string()) + " && " + Environment() + Quote(program) +
                          " " + arguments);
    }

    // Runs one of our programs with a file-size limit (none for 0), as on a
    // disk with that much room: writes past it fail instead of ending the
    // program.
    RunResult RunProgramWithFileSizeLimit(std::uint64_t limit, const std::string& program,
                                          const std::string& arguments) const {
        const std::string limited = limit > 0 ? "prlimit --fsize=" + std::to_string(limit) + ":" +
                                                    std::to_string(limit) + " "
                                              : std::string();
        return RunCommand("trap '' XFSZ; XDG_RUNTIME_DIR=" + Quote(Runtime().string()) +
                          " ORVANE_HOME=" + Quote(m_dir.path().string()) + " " + limited +
                          Quote(program) + " " + arguments);
    }

    // What sqlite3 reads from the production database our programs made
    // here; a failure reads as sqlite3's own words.
    std::string Sql(const std::string& statement) const {
        const RunResult r = RunCommand("sqlite3 -batch " + Quote((m_dir / "data.db").string()) +
                                       " " + Quote(statement));
        return r.exitCode == 0 ? r.output : "sqlite3 failed: " + r.output;
    }

    // Runs one of our programs as a user at a console does: no display at all.
    RunResult RunProgramWithoutDisplay(const std::string& program,
                                       const std::string& arguments) const {
        return RunCommand("unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM; XDG_RUNTIME_DIR=" +
                          Quote(Runtime().string()) + " ORVANE_HOME=" +
                          Quote(m_dir.path().string()) + " " + Quote(program) + " " + arguments);
    }

private:
    std::string CommandWith(const std::string& variablesUnset, const std::string& variables,
                            const std::string& program, const std::string& arguments) const {
        return "unset " + variablesUnset + "; " + Environment() + variables + " " + Quote(program) +
               " " + arguments;
    }

    // This folder as the program folder, the runtime folder and no display.
    std::string Environment() const {
        return "XDG_RUNTIME_DIR=" + Quote(Runtime().string()) +
               " ORVANE_HOME=" + Quote(m_dir.path().string()) + " QT_QPA_PLATFORM=offscreen ";
    }

    TempDir m_dir;
};

// A picture ImageMagick draws into the file from the drawing's arguments.
inline ::testing::AssertionResult ImageMagickDraws(const std::string& drawing,
                                                   const std::string& file) {
    const RunResult r = RunCommand("convert " + drawing + " " + Quote(file));
    if (r.exitCode != 0) {
        return ::testing::AssertionFailure() << "convert " << drawing << " " << file
                                             << " ended with " << r.exitCode << ": " << r.output;
    }
    return ::testing::AssertionSuccess();
}

// The pictures laid out into the job by the sample tool, the tool's options
// (such as the pages of a document) before them.
inline ::testing::AssertionResult SampleToolLaysOut(const ProgramHome& home, const std::string& job,
                                                    const std::vector<std::string>& pictures,
                                                    const std::string& options = {}) {
    std::string arguments = "--layout " + Quote(job) + (options.empty() ? "" : " " + options);
    for (const std::string& picture : pictures) {
        arguments += " " + Quote(picture);
    }
    const RunResult r = home.RunProgram(ORV_SAMPLE_TOOL, arguments);
    if (r.exitCode != 0) {
        return ::testing::AssertionFailure() << "the sample tool did not lay out " << job << " ("
                                             << r.exitCode << "): " << r.output;
    }
    return ::testing::AssertionSuccess();
}

// A program folder with the reference printer plug-in, configured as the
// printer with the measured colour data of its inks; its output folder
// holds nothing the build's own runs printed.
class ReferencePrinterHome : public ProgramHome {
public:
    ReferencePrinterHome() {
        namespace fs = std::filesystem;
        fs::copy(fs::path(ORV_PROGRAM_DIR) / "plugins", path() / "plugins",
                 fs::copy_options::recursive);
        fs::remove_all(Output());
        std::ofstream(path() / "reference.clr", std::ios::binary)
            << orv::test::ReferencePrinterColourData();
        AddSettings({"[DigitalPrinter]", "PrinterName=RARAvododa", "[RARAvododa]",
                     "ColorFileDir=" + (path() / "reference.clr").string()});
    }
    std::filesystem::path Output() const { return path() / "plugins" / "VEDEzozerAvu-output"; }
};

// The reference printer's program folder with a job of one picture, which
// ImageMagick draws from the drawing's arguments (picture.tif) and the sample
// tool lays out (job.pjf).
class ReferencePrinterJob : public ReferencePrinterHome {
public:
    explicit ReferencePrinterJob(const std::string& drawing) {
        const std::string picture = (path() / "picture.tif").string();
        m_ready = ImageMagickDraws(drawing, picture);
        if (m_ready) {
            m_ready = SampleToolLaysOut(*this, Job(), {picture});
        }
    }
    std::string Job() const { return (path() / "job.pjf").string(); }
    // Whether the picture was drawn and laid out, and if not why.
    const ::testing::AssertionResult& Ready() const { return m_ready; }

private:
    ::testing::AssertionResult m_ready = ::testing::AssertionSuccess();
};

}  // namespace orv::test::system
