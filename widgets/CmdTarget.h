#pragma once
// Command routing: every menu, toolbar and accelerator command is an id that
// travels view -> document -> child frame -> main frame -> application until a
// target handles it; CCmdUI carries enable, check and text state back the same way.

#include <functional>
#include <map>
#include <optional>
#include <string>

class CCmdUI {
public:
    explicit CCmdUI(unsigned id) : m_nID(id) {}
    void Enable(bool on = true) { m_bEnabled = on; }
    void SetCheck(int check = 1) { m_nCheck = check; }
    void SetText(std::string text) { m_text = std::move(text); }

    unsigned m_nID;
    bool m_bEnabled = false;
    int m_nCheck = 0;
    std::optional<std::string> m_text;
};

class CCmdTarget {
public:
    using Handler = std::function<void()>;
    using UpdateHandler = std::function<void(CCmdUI&)>;

    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    // With ui null: runs the handler of the id. Otherwise: fills ui from the
    // update handler, or enables it when only a handler exists. True when this
    // target answered; a target that answers stops the routing.
    virtual bool OnCmdMsg(unsigned id, CCmdUI* ui);

    void OnCommand(unsigned id, Handler handler);
    void OnUpdate(unsigned id, UpdateHandler update);
    bool HandlesCommand(unsigned id) const;

private:
    struct Entry {
        Handler handler;
        UpdateHandler update;
    };
    std::map<unsigned, Entry> m_commandMap;
};

// Runs a user action inside the standard catch sequence (one message per failure).
// True when it finished without an exception.
bool RunReported(const std::function<void()>& action);
