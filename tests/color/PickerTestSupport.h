#pragma once
// Doubles of the picker's seams: scripted profile file dialogs, a set-up
// dialog that runs a script on the set-up (both owned commands of a test's
// table), an instrument link that reports what a test stores, and colour
// books written byte by byte.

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
#include "platform/OwnedCommands.h"
#include "platform/Profile.h"

namespace orv::test {

// A test's table of owned commands, the current one while it lives; the
// scripted dialogs below register in it.
struct ScopedOwnedCommands {
    orv::OwnedCommandTable table;
    orv::OwnedCommandsScope scope{&table};
};

// Answers each dialog kind from its own queue (empty: Cancel) and records
// the start folders it was given.
class ScriptedProfileDialogs {
public:
    explicit ScriptedProfileDialogs(ScopedOwnedCommands& commands) : m_table(commands.table) {
        m_table.Set<OpenListedProfileCommand>(ID_OWNED_OPEN_LISTED_PROFILE,
                                              [this] { return Next(listed); });
        m_table.Set<OpenPickerProfileCommand>(ID_OWNED_OPEN_PICKER_PROFILE,
                                              [this](const std::filesystem::path& startFolder) {
                                                  startFolders.push_back(startFolder);
                                                  return Next(picker);
                                              });
        m_table.Set<SaveProfileAsCommand>(ID_OWNED_SAVE_PROFILE_AS, [this] { return Next(saves); });
    }
    ~ScriptedProfileDialogs() {
        m_table.Set<OpenListedProfileCommand>(ID_OWNED_OPEN_LISTED_PROFILE, nullptr);
        m_table.Set<OpenPickerProfileCommand>(ID_OWNED_OPEN_PICKER_PROFILE, nullptr);
        m_table.Set<SaveProfileAsCommand>(ID_OWNED_SAVE_PROFILE_AS, nullptr);
    }
    ScriptedProfileDialogs(const ScriptedProfileDialogs&) = delete;
    ScriptedProfileDialogs& operator=(const ScriptedProfileDialogs&) = delete;

    std::deque<std::optional<std::filesystem::path>> listed;
    std::deque<std::optional<std::filesystem::path>> picker;
    std::deque<std::optional<std::filesystem::path>> saves;
    std::vector<std::filesystem::path> startFolders;

private:
    orv::OwnedCommandTable& m_table;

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
class ScriptedSetupDialog {
public:
    ScriptedSetupDialog(ScopedOwnedCommands& commands, std::function<ColorSetupCommand> script)
        : m_table(commands.table) {
        m_table.Set<ColorSetupCommand>(ID_OWNED_COLOR_SETUP, std::move(script));
    }
    ~ScriptedSetupDialog() { m_table.Set<ColorSetupCommand>(ID_OWNED_COLOR_SETUP, nullptr); }
    ScriptedSetupDialog(const ScriptedSetupDialog&) = delete;
    ScriptedSetupDialog& operator=(const ScriptedSetupDialog&) = delete;

private:
    orv::OwnedCommandTable& m_table;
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
