/*
 * Answers command ids from a per-target map: the same lookup either runs a handler or, given a
 * CCmdUI, fills in the command's state. Handlers run through RunReported, which turns an exception
 * into a report.
 */
#include "widgets/CmdTarget.h"

#include <exception>

#include "platform/Messages.h"

bool CCmdTarget::OnCmdMsg(unsigned id, CCmdUI* ui) {
    const auto it = m_commandMap.find(id);
    if (it == m_commandMap.end()) {
        return false;
    }
    const Entry& entry = it->second;
    if (ui) {
        if (entry.update) {
            entry.update(*ui);
            return true;
        }
        // Without an update handler the command has to be enabled here, because a CCmdUI starts
        // out disabled.
        if (entry.handler) {
            ui->Enable(true);
            return true;
        }
        return false;
    }
    if (!entry.handler) {
        return false;
    }
    // Copy: the handler may replace this target's entries while it runs.
    const Handler handler = entry.handler;
    RunReported(handler);
    // True even when the handler threw: the command was answered, so routing stops.
    return true;
}

void CCmdTarget::OnCommand(unsigned id, Handler handler) {
    m_commandMap[id].handler = std::move(handler);
}

void CCmdTarget::OnUpdate(unsigned id, UpdateHandler update) {
    m_commandMap[id].update = std::move(update);
}

bool CCmdTarget::HandlesCommand(unsigned id) const {
    const auto it = m_commandMap.find(id);
    return it != m_commandMap.end() && it->second.handler;
}

bool RunReported(const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (...) {
        ReportException(std::current_exception());
        return false;
    }
}
