#pragma once
// Commands one part of the program runs in another without naming its
// classes: per id one function of a known signature, its owner (the parent
// of a dialog it opens) first where it has one, its return the answer of the
// dialog. The command registry (widgets/CommandRegistry.h) keeps the
// program's table and the program makes it the current one; a dialog, or
// engine code that may not reach the registry, finds the command there by
// id and signature. A test makes its own table the current one for its
// run.

#include <any>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace orv {

class OwnedCommandTable {
public:
    // An empty function takes the command away.
    template <class Sig>
    void Set(unsigned id, std::function<Sig> run) {
        if (run) {
            m_commands[id] = std::move(run);
        } else {
            m_commands.erase(id);
        }
    }
    // Whether a command stands under the id, whatever its signature.
    bool Has(unsigned id) const { return m_commands.contains(id); }
    // The command under the id, null when none was registered; one
    // registered with another signature is a programming error.
    template <class Sig>
    const std::function<Sig>* Find(unsigned id) const {
        const auto it = m_commands.find(id);
        if (it == m_commands.end()) {
            return nullptr;
        }
        const auto* run = std::any_cast<std::function<Sig>>(&it->second);
        if (run == nullptr) {
            throw std::logic_error("owned command " + std::to_string(id) +
                                   " was registered with another signature");
        }
        return run;
    }

private:
    std::map<unsigned, std::any> m_commands;
};

// The table dialogs and engine code run owned commands from: the program's
// command registry's, or a test's; null: none, and what would ask answers
// as if cancelled. One table for the process: engine code on any thread
// may ask (the dialog itself then runs on the GUI thread).
const OwnedCommandTable* CurrentOwnedCommands();

// Makes a table the current one while it lives, then the one before.
class OwnedCommandsScope {
public:
    explicit OwnedCommandsScope(const OwnedCommandTable* table);
    ~OwnedCommandsScope();
    OwnedCommandsScope(const OwnedCommandsScope&) = delete;
    OwnedCommandsScope& operator=(const OwnedCommandsScope&) = delete;

private:
    const OwnedCommandTable* m_before;
};

// Whether the current table holds a command under the id.
inline bool HasOwnedCommand(unsigned id) {
    const OwnedCommandTable* table = CurrentOwnedCommands();
    return table != nullptr && table->Has(id);
}

// The command under the id in the current table, null when none.
template <class Sig>
const std::function<Sig>* FindOwnedCommand(unsigned id) {
    const OwnedCommandTable* table = CurrentOwnedCommands();
    return table != nullptr ? table->Find<Sig>(id) : nullptr;
}

}  // namespace orv
