#pragma once
// What the set-up dialog tests share: the program folder and settings file of
// the test's own, a message sink that answers from a script, the dialogs'
// registry of the test's own (its owned commands stand in for other parts),
// widgets chosen as a user chooses them, and golden settings files compared
// by diff.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/File.h"
#include "platform/Messages.h"
#include "printers/ui/PrinterUi.h"
#include "support/RecordingMessageSink.h"
#include "tests/printers/SetupTestSupport.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DialogCommands.h"

namespace orv::test {

class DialogTest : public ::testing::Test {
protected:
    DialogTest() : m_sinkScope(&sink) {}

    // Puts a stand-in under an owned command the dialogs run (void(QWidget*)).
    void SetOwned(unsigned id, std::function<void(QWidget*)> run) {
        commands.SetOwnedCommand<void(QWidget*)>(id, std::move(run));
    }

    CProfile& P() { return folder.Profile(); }
    void Store(const std::string& name) {
        P().WriteProfileString("DigitalPrinter", "PrinterName", name);
    }

    // Picks the entry as the keyboard does: the list moves to it and reports it chosen.
    static void Choose(QComboBox* box, const QString& text) {
        const int target = box->findText(text);
        ASSERT_GE(target, 0) << text.toStdString();
        box->setFocus();
        while (box->currentIndex() < target) {
            QTest::keyClick(box, Qt::Key_Down);
        }
        while (box->currentIndex() > target) {
            QTest::keyClick(box, Qt::Key_Up);
        }
        ASSERT_EQ(box->currentIndex(), target);
    }
    // Clicks a check box or radio button on its indicator: a click beside
    // its caption, in the rest of a wide row, does not tick it.
    static void Tick(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
    }
    static void Type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

    // The settings file with the test folder written as "<home>", compared
    // with a golden file by diff; empty when they are equal.
    std::string DiffWithGolden(const std::string& golden) {
        std::string text = orv::ReadWholeFile(folder / "Orvane.ini");
        const std::string home = folder.path().string();
        for (std::size_t at = text.find(home); at != std::string::npos; at = text.find(home)) {
            text.replace(at, home.size(), "<home>");
        }
        const auto actual = folder / "actual.ini";
        std::ofstream(actual, std::ios::binary) << text;
        const std::string expected = std::string(ORV_TEST_FIXTURES) + "/printers/setup/" + golden;
        std::string out;
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(
            popen(("diff -u --strip-trailing-cr '" + expected + "' '" + actual.string() + "' 2>&1")
                      .c_str(),
                  "r"),
            pclose);
        char buffer[512];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
            out += buffer;
        }
        return out;
    }

    // Runs the action once the event loop of a modal dialog runs.
    static void WhenModal(std::function<void(QWidget*)> action) {
        auto* timer = new QTimer;
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, [timer, action] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                timer->stop();
                timer->deleteLater();
                action(modal);
            }
        });
        timer->start();
    }

    SetupFolder folder;
    orv::RecordingMessageSink sink;
    CCommandRegistry commands;

private:
    orv::ScopedMessageSink m_sinkScope;
    CDialogRegistryScope m_registryScope{&commands};
};

}  // namespace orv::test
