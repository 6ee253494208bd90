#pragma once
// A main frame with the layer document template and the commands of the
// scanner and the film catalogue, on the offscreen platform, and helpers
// that act on the next modal dialog once it shows and click check boxes.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/App.h"
#include "app/FrameTwain.h"
#include "app/MainFrame.h"
#include "app/TumbexDoc.h"
#include "app/TumbexView.h"
#include "imageio/ImageFile.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "support/RecordingMessageSink.h"
#include "support/WhenModal.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DocView.h"
#include "widgets/FilmCatalogDlg.h"

namespace orv::test {

// A check box or radio button takes clicks on its box and text only.
inline void ClickIndicator(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

class FrameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousProfile = AppProfilePtr();
        SetAppProfile(std::make_shared<CProfile>());
        SetMessageSink(&m_sink);
        g_theApp = &m_app;
        orv::RegisterImageFileCodec();
        FillMenuTable(m_registry);
        const auto parent = [this]() -> QWidget* { return m_frame.get(); };
        RegisterAppCommands(m_registry, m_app, parent);
        RegisterLayerDocTemplate(m_app);
        RegisterLayerCommands(m_registry);
        RegisterScannerCommands(m_registry, m_app, parent);
        RegisterFilmCatalog(m_registry, parent);
        m_frame = std::make_unique<CMainFrame>(m_registry, m_app);
        ASSERT_TRUE(m_frame->OnCreate());
        m_app.Templates().front()->SetFrameHost(
            [this](CChildFrame* child) { m_frame->AddChildFrame(child); });
        m_frame->resize(900, 700);
        m_frame->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        // The documents close first, as they do when the program ends.
        for (const auto& t : m_app.Templates()) {
            for (int tries = 0; tries < 50 && !t->Documents().empty(); ++tries) {
                CDocument* doc = t->Documents().front().get();
                doc->SetModifiedFlag(false);
                m_sink.QueueAnswer(IDNO);  // a changed layer asks too
                t->CloseDocument(doc);
                QApplication::processEvents();
                QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        }
        // Hidden while whole: its windows' hiding reaches the frame's handlers.
        m_frame->hide();
        QApplication::processEvents();
        m_frame.reset();
        QApplication::processEvents();
        g_theApp = nullptr;
        SetMessageSink(nullptr);
        SetAppProfile(m_previousProfile);
    }

    std::vector<CTumbexDoc*> LayerDocuments() const {
        std::vector<CTumbexDoc*> docs;
        for (const auto& doc : m_app.Templates().front()->Documents()) {
            if (auto* d = dynamic_cast<CTumbexDoc*>(doc.get())) {
                docs.push_back(d);
            }
        }
        return docs;
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& m : m_sink.Messages()) {
            texts.push_back(m.text);
        }
        return texts;
    }

    RecordingMessageSink m_sink;
    CTumbexApp m_app{false};
    CCommandRegistry m_registry;
    std::unique_ptr<CMainFrame> m_frame;
    std::shared_ptr<CProfile> m_previousProfile;
};

}  // namespace orv::test
