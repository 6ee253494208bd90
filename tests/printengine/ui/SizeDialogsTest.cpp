// Repeat and Printer Output Size Adjust driven through their widgets.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <fstream>

#include "platform/Context.h"
#include "platform/Profile.h"
#include "printengine/ui/SizeDialogs.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

TEST(RepeatDlg, CountsSizesAndTheFractionFollowTheEdits) {
    orv::RepeatDialogValues v;
    v.tileWidth = 10;
    v.tileHeight = 4;
    v.largestWidth = 25;
    v.numerator = 1;
    v.denominator = 3;
    CRepeatDlg dlg(v, 1);
    dlg.show();
    EXPECT_EQ(dlg.m_sizeAcross->text(), "100") << "10 cm in millimetres";
    // Setting the text from code does not emit editingFinished, so the test emits it itself. Three
    // tiles of 10 cm would take 30 cm, more than the largest width of 25, so the count comes back
    // as 25 / 10 = 2.5 and the size as 250 mm.
    dlg.m_countAcross->setText("3");
    emit dlg.m_countAcross->editingFinished();
    EXPECT_EQ(dlg.m_sizeAcross->text(), "250");
    EXPECT_EQ(dlg.m_countAcross->text(), "2.5");
    // With a denominator of 3 the numerator stops at 2, so 5 is brought down to 2.
    dlg.m_numerator->setValue(5);
    EXPECT_EQ(dlg.m_numerator->value(), 2);
    dlg.m_vertical->click();
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    // Values() answers in centimetres although the field shows millimetres: 25 here for the 250
    // shown.
    EXPECT_DOUBLE_EQ(dlg.Values().sizeAcross, 25);
    EXPECT_EQ(dlg.Values().vertical, 1);
    EXPECT_EQ(dlg.Values().numerator, 2);
}

TEST(OutputSizeAdjustDlg, OpensWithTheDefaultsAndRefusesAZeroOutput) {
    // The profile and the message sink are shared by the whole process, so both are put back at
    // the end. The sink is a local object and must not stay registered after the test returns.
    auto previous = AppProfilePtr();
    auto profile = std::make_shared<CProfile>();
    SetAppProfile(profile);
    profile->WriteProfileString("DigitalPrinter", "PrinterName", "RARAvododa");
    orv::RecordingMessageSink sink;
    orv::Context::Default().SetMessageSink(&sink);
    {
        COutputSizeAdjustDlg dlg;
        dlg.show();
        EXPECT_EQ(dlg.m_trueLength->text(), "100");
        dlg.m_trueLength->setText("0");
        dlg.accept();
        // A refused accept leaves the dialog usable: the same one is corrected and accepted below.
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(sink.Messages().size(), 1u);
        EXPECT_EQ(sink.Messages()[0].text, "Please enter a number larger than 0!");
        dlg.m_trueLength->setText("99.5");
        dlg.accept();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    // The value is stored under the printer's own name, with six decimals.
    EXPECT_EQ(profile->GetProfileString("RARAvododa", "SizeAdjustTrueLength", ""), "99.500000");
    orv::Context::Default().SetMessageSink(nullptr);
    SetAppProfile(previous);
}

TEST(PrintedAreaDlg, ListsTheRecordsOfTheFile) {
    orv::test::TempDir dir;
    const auto file = dir / "xjprtarea.sys";
    const unsigned char bytes[] = {5, 12, 0, 0, 0, 0};
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the dialog reads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes), 6);
    CPrintedAreaDlg dlg(nullptr, QString::fromStdString(file.string()));
    ASSERT_EQ(dlg.m_list->count(), 1);
    EXPECT_EQ(dlg.m_list->item(0)->text(), "5     12");
    // A file that does not exist gives an empty list.
    CPrintedAreaDlg missing(nullptr, QString::fromStdString((dir / "none").string()));
    EXPECT_EQ(missing.m_list->count(), 0);
}

}  // namespace
