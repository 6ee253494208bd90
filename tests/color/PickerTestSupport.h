#pragma once
// Doubles of the picker's seams: scripted profile file dialogs, a set-up
// dialog that runs a script on the set-up, an instrument link that reports
// what a test stores, and colour books written byte by byte.

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "color/ColorSetup.h"
#include "color/EyeOneLink.h"
#include "color/ProfileDialogs.h"
#include "platform/Messages.h"
#include "platform/Profile.h"

namespace orv::test {

// Answers each dialog kind from its own queue (empty: Cancel) and records
// the start folders it was given.
class ScriptedProfileDialogs : public IProfileFileDialogs {
public:
    ScriptedProfileDialogs() { SetProfileFileDialogs(this); }
    ~ScriptedProfileDialogs() override { SetProfileFileDialogs(nullptr); }
    ScriptedProfileDialogs(const ScriptedProfileDialogs&) = delete;
    ScriptedProfileDialogs& operator=(const ScriptedProfileDialogs&) = delete;

    std::optional<std::filesystem::path> OpenListedProfile() override { return Next(listed); }
    std::optional<std::filesystem::path> OpenPickerProfile(
        const std::filesystem::path& startFolder) override {
        startFolders.push_back(startFolder);
        return Next(picker);
    }
    std::optional<std::filesystem::path> SaveProfileAs() override { return Next(saves); }

    std::deque<std::optional<std::filesystem::path>> listed;
    std::deque<std::optional<std::filesystem::path>> picker;
    std::deque<std::optional<std::filesystem::path>> saves;
    std::vector<std::filesystem::path> startFolders;

private:
    static std::optional<std::filesystem::path> Next(
        std::deque<std::optional<std::filesystem::path>>& queue) {
        if (queue.empty()) {
            return std::nullopt;
        }
        auto front = queue.front();
        queue.pop_front();
        return front;
    }
};

// The set-up dialog: runs the script on the set-up and answers its result.
class ScriptedSetupDialog : public IColorSetupDialog {
public:
    explicit ScriptedSetupDialog(std::function<int(CColorSetupBase&)> script)
        : m_script(std::move(script)) {
        SetColorSetupDialog(this);
    }
    ~ScriptedSetupDialog() override { SetColorSetupDialog(nullptr); }
    ScriptedSetupDialog(const ScriptedSetupDialog&) = delete;
    ScriptedSetupDialog& operator=(const ScriptedSetupDialog&) = delete;
    int Run(CColorSetupBase& setup) override { return m_script(setup); }

private:
    std::function<int(CColorSetupBase&)> m_script;
};

// An instrument that is there, takes its mode and calibrates when asked.
class FakeEyeOneLink : public IEyeOneLink {
public:
    FakeEyeOneLink() { SetEyeOneLink(this); }
    ~FakeEyeOneLink() override { SetEyeOneLink(nullptr); }
    FakeEyeOneLink(const FakeEyeOneLink&) = delete;
    FakeEyeOneLink& operator=(const FakeEyeOneLink&) = delete;

    void SetDefaultMode() override {
        ++modeCalls;
        m_nState.fetch_or(kEyeOneModeSet);
    }
    void Calibrate() override {
        ++calibrations;
        m_nState.fetch_or(kEyeOneCalibrated);
    }
    void SetAutoMeasure(int on) override { autoMeasure = on; }

    int modeCalls = 0;
    int calibrations = 0;
    int autoMeasure = -1;
};

}  // namespace orv::test
