#pragma once
// Shared pieces of the cut-piece tests: an owner that records what the
// dialog hands over, a scripted camera, a context with its own profile,
// folders and message sink, and raster helpers.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cutpiece/CutPieceModel.h"
#include "cutpiece/CutPieceOwner.h"
#include "cutpiece/PieceMask.h"
#include "cutpiece/PieceRaster.h"
#include "cutpiece/StdGrid.h"
#include "platform/Context.h"
#include "platform/Profile.h"
#include "tests/support/RecordingMessageSink.h"
#include "tests/support/TempDir.h"

namespace orv::test {

class RecordingOwner : public orv::cutpiece::ICutPieceOwner {
public:
    struct Job {
        std::unique_ptr<PieceMask> mask;
        double xMm = 0;
        double yMm = 0;
    };
    void AddPieceJob(std::unique_ptr<PieceMask> mask, double xMm, double yMm) override {
        jobs.push_back(Job{std::move(mask), xMm, yMm});
        requests.push_back(orv::cutpiece::kPieceMaskReady);
    }
    void PieceCommand(int code) override { requests.push_back(code); }

    std::vector<Job> jobs;
    std::vector<int> requests;
};

// A camera whose shots copy a prepared picture into the requested file.
class ScriptedCamera : public orv::cutpiece::ICutPieceCamera {
public:
    struct Script {
        bool startOk = true;
        bool connectOk = true;
        std::vector<bool> shots;  // the result of each shot; beyond them, success
        std::filesystem::path picture;
        std::vector<std::filesystem::path> files;  // each shot's target
        int disconnects = 0;
    };
    explicit ScriptedCamera(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    bool StartSdk() override { return m_script->startOk; }
    bool Connect() override { return m_script->connectOk; }
    bool Capture(const orv::cutpiece::CameraShotSettings&,
                 const std::filesystem::path& file) override {
        const std::size_t shot = m_script->files.size();
        m_script->files.push_back(file);
        if (shot < m_script->shots.size() && !m_script->shots[shot]) {
            ++m_script->disconnects;
            return false;
        }
        std::filesystem::copy_file(m_script->picture, file,
                                   std::filesystem::copy_options::overwrite_existing);
        return true;
    }
    void Disconnect() override { ++m_script->disconnects; }

private:
    std::shared_ptr<Script> m_script;
};

inline orv::cutpiece::CutPieceCameraFactory CameraFactory(
    std::shared_ptr<ScriptedCamera::Script> script) {
    return [script] { return std::make_unique<ScriptedCamera>(script); };
}

// A context with an in-memory profile whose TmpDisk is a private folder.
struct CutPieceContext {
    CutPieceContext() {
        context.SetProfile(nullptr);
        context.SetMessageSink(&sink);
        context.SetProgramFolder(program.path());
        context.Profile()->WriteProfileString("SystemSetUp", "TmpDisk", scratch.path().string());
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& m : sink.Messages()) {
            texts.push_back(m.text);
        }
        return texts;
    }
    std::filesystem::path Folder() const { return scratch.path() / "~XJSLtmp"; }

    TempDir program;
    TempDir scratch;
    RecordingMessageSink sink;
    orv::Context context;
};

// An 8-bit raster of the given size, every pixel `value`.
inline std::unique_ptr<PieceRaster> Filled(int w, int h, int value) {
    auto r = std::make_unique<PieceRaster>();
    r->Alloc(0, 0, w, h, 8, 0);
    for (int y = 0; y < h; ++y) {
        std::fill(r->rows[y], r->rows[y] + w, static_cast<BYTE>(value));
    }
    return r;
}

// Nodes every `step` camera pixels from (step, step). With a grid size of
// `step` mm and 25.4 dpi a camera pixel maps to the same printer pixel.
inline StdGrid UniformGrid(int columns, int rows, double step) {
    StdGrid g;
    g.columns = columns;
    g.rows = rows;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            g.nodes.push_back(DPoint{(c + 1) * step, (r + 1) * step});
        }
    }
    return g;
}

inline void FillRect(PieceRaster& r, int x0, int y0, int x1, int y1, int value) {
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            r.rows[y][x] = static_cast<BYTE>(value);
        }
    }
}

// Runs a shell command; its exit status.
inline int Shell(const std::string& command) {
    return std::system(command.c_str());
}

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace orv::test
