#pragma once
// A document and view that stand in for the real documents in the shell's
// tests: the view answers commands the test gives it, the document records
// what happened to it.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/Messages.h"
#include "widgets/DocView.h"

namespace orv::test {

struct FakeDocLog {
    int opened = 0;
    int created = 0;
    int saved = 0;
    std::string lastPath;
    std::map<unsigned, int> viewCommands;  // id -> times run in a view
    // The documents keep their changes in their own model, as layer
    // documents do: the shell's modified flag does not silence their question.
    bool changesOfTheirOwn = false;
};

class FakeDocument : public CDocument {
public:
    explicit FakeDocument(FakeDocLog& log) : m_log(log) {}
    bool OnNewDocument() override {
        ++m_log.created;
        return CDocument::OnNewDocument();
    }
    bool OnOpenDocument(const std::string& path) override {
        ++m_log.opened;
        m_log.lastPath = path;
        return CDocument::OnOpenDocument(path);
    }
    bool OnSaveDocument(const std::string& path) override {
        ++m_log.saved;
        return CDocument::OnSaveDocument(path);
    }
    bool SaveModified() override {
        if (!m_log.changesOfTheirOwn) {
            return CDocument::SaveModified();
        }
        return ShowMessageBox("Save changes?", MB_YESNOCANCEL) != IDCANCEL;
    }

private:
    FakeDocLog& m_log;
};

class FakeView : public CView {
public:
    FakeView(FakeDocLog& log, std::initializer_list<unsigned> commands) {
        for (unsigned id : commands) {
            OnCommand(id, [&log, id] { ++log.viewCommands[id]; });
        }
    }
};

inline std::unique_ptr<CDocTemplate> MakeFakeTemplate(
    int resource, FakeDocLog& log, std::initializer_list<unsigned> viewCommands = {}) {
    std::vector<unsigned> ids(viewCommands);
    return std::make_unique<CDocTemplate>(
        resource, [&log] { return std::make_unique<FakeDocument>(log); },
        [&log, ids]() -> CView* {
            auto* v = new FakeView(log, {});
            for (unsigned id : ids) {
                v->OnCommand(id, [&log, id] { ++log.viewCommands[id]; });
            }
            return v;
        });
}

}  // namespace orv::test
