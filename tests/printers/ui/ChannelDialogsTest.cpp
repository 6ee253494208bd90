// Channel Set, Density Adjust, Channel Adjust and Check Bar Setting driven
// with the mouse and keyboard: the files and settings they write, the test
// bar under the set-up's hold, a dragged curve point that bends the ink
// calibration's tone, and the check bar's units.
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>

#include "DialogTestSupport.h"
#include "app/App.h"
#include "halftone/InkCalibration.h"
#include "printers/PrinterSetupHold.h"
#include "printers/testing/RecordingPrinter.h"
#include "printers/ui/ChannelAdjustDlg.h"
#include "printers/ui/ChannelSetDlg.h"
#include "printers/ui/CheckBarSetDlg.h"
#include "printers/ui/DensityAdjustDlg.h"

namespace {

using orv::test::DialogTest;

// ---- Channel Set ----

class ChannelSetDlgTest : public DialogTest {
protected:
    // Returns a value, so it can only use EXPECT: gtest's ASSERT needs a void function. A failed
    // read is reported and the test goes on with the dialog.
    std::unique_ptr<CChannelSetDlg> Open(const std::string& path) {
        auto dlg = std::make_unique<CChannelSetDlg>();
        EXPECT_TRUE(dlg->SetPathAndRead(path));
        dlg->show();
        return dlg;
    }
};

// Starts from a form 1 file, so that a save shows up as a change to form 3 and a refused one as no
// change.
TEST_F(ChannelSetDlgTest, FourChannelsShowFourSlotsAndSaveWritesTheChoiceAsVer3) {
    const std::string path = folder.PutColorFile("p.clr", "Shop", {"C", "M", "Y", "K"}, 1);
    auto dlg = Open(path);
    // The dialog has eight slots whatever the file holds; those beyond the file's channels are
    // hidden, not missing.
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(dlg->m_slots[static_cast<std::size_t>(k)]->isVisible(), k < 4) << k;
        EXPECT_EQ(dlg->m_labels[static_cast<std::size_t>(k)]->isVisible(), k < 4) << k;
    }
    EXPECT_EQ(dlg->m_slots[1]->currentText(), "M");
    EXPECT_EQ(dlg->m_slots[1]->count(), 5);  // four inks and "None"
    // K now stands in slots 0 and 3. The same ink may be chosen twice.
    Choose(dlg->m_slots[0], "K");
    Choose(dlg->m_slots[1], "None");

    // The answer has to be queued before the click, because the question is put while the click is
    // being handled.
    sink.QueueAnswer(IDNO);
    QTest::mouseClick(dlg->m_save, Qt::LeftButton);
    ColorData back;
    ASSERT_EQ(ReadColorDataFile(path, back), 0);
    EXPECT_EQ(back.form, 1);  // No: nothing written

    sink.QueueAnswer(IDYES);
    QTest::mouseClick(dlg->m_save, Qt::LeftButton);
    // One question for each of the two clicks, so the refused save did ask.
    ASSERT_EQ(sink.Messages().size(), 2u);
    EXPECT_EQ(sink.Messages()[1].text, "Channel information maybe lost,do you want save change?");
    ASSERT_EQ(ReadColorDataFile(path, back), 0);
    EXPECT_EQ(back.form, 3);
    ASSERT_EQ(back.channels.size(), 4u);
    EXPECT_EQ(back.channels[0].inkName, "K");
    EXPECT_EQ(back.channels[3].inkName, "K");
    // The ink's measured data moves with its name. The file was written with a maximum of 1.0 for
    // C and 1.3 for K, so slot 0 would still have 1.0 if only the name had changed.
    EXPECT_NEAR(back.channels[0].maximum, back.channels[3].maximum, 1e-9);
    // "None" keeps the channel's place in the file, as an entry named "N" without steps, so the
    // other channels do not move up.
    EXPECT_EQ(back.channels[1].inkName, "N");
    EXPECT_TRUE(back.channels[1].steps.empty());
}

TEST_F(ChannelSetDlgTest, SaveAsWritesElsewhereAndKeepsTheDialogsFile) {
    const std::string path = folder.PutColorFile("p.clr", "Shop", {"C", "M"});
    // The raw bytes are kept, since Save As must leave the dialog's own file exactly as it was,
    // not merely equal when read.
    const std::string before = orv::ReadWholeFile(path);
    auto dlg = Open(path);
    const auto other = folder / "copy.clr";
    // Takes the place of the file chooser: it checks what the dialog asks for and answers with a
    // path straight away.
    dlg->m_askFile = [&](const FileDialogRequest& r) {
        EXPECT_TRUE(r.save);
        EXPECT_EQ(r.defaultExtension, "clr");
        EXPECT_EQ(r.initialPath, "default");
        EXPECT_TRUE(r.promptOverwrite);
        return std::optional<std::string>(other.string());
    };
    Choose(dlg->m_slots[0], "M");
    QTest::mouseClick(dlg->m_saveAs, Qt::LeftButton);
    EXPECT_EQ(orv::ReadWholeFile(path), before);
    ColorData copy;
    ASSERT_EQ(ReadColorDataFile(other, copy), 0);
    EXPECT_EQ(copy.channels[0].inkName, "M");
    // The dialog still shows its first file after Save As.
    EXPECT_EQ(dlg->m_path->text().toStdString(), path);

    // A file that cannot be written says so.
    std::filesystem::create_directories(folder / "taken.clr");
    // This name now belongs to a folder, so opening it as a file to write fails.
    dlg->m_askFile = [&](const FileDialogRequest&) {
        return std::optional<std::string>((folder / "taken.clr").string());
    };
    QTest::mouseClick(dlg->m_saveAs, Qt::LeftButton);
    // The count covers the whole test: the only message is the one for the failed write, and the
    // Save As that worked showed none.
    ASSERT_EQ(sink.Messages().size(), 1u);
}

TEST_F(ChannelSetDlgTest, TheTestBarPrintsUnderTheSetupsHold) {
    const std::string path = folder.PutColorFile("p.clr", "Shop", {"C", "M"});
    ScopedRecordingPrinter recorder;
    Store(CRecordingPrinter::kName);
    // The colour-block card's test bar, as far as the printer goes.
    std::vector<int> locks;
    // Stands in for the real command and notes what LockPrinter answered on each run. Only a lock
    // that was granted is given back.
    SetOwned(ID_OWNED_PRINT_TEST_BAR, [&locks](QWidget*) {
        CRecordingPrinter printer;
        locks.push_back(printer.LockPrinter());
        if (locks.back() != 0) {
            printer.UnlockPrinter();
        }
    });
    auto dlg = Open(path);
    {
        // Held for the whole block, so both ways of running the command meet the same hold and
        // differ only in who starts it.
        const orv::PrinterSetupHold hold;
        ASSERT_TRUE(hold.Held());
        QTest::mouseClick(dlg->m_testBar, Qt::LeftButton);
        // Outside the test bar the hold still refuses the printer.
        (*FindOwnedCommand<void(QWidget*)>(ID_OWNED_PRINT_TEST_BAR))(nullptr);
        EXPECT_TRUE(orv::PrinterSetupHold::IsHeld());
    }
    // The button's run got the printer, the direct one was refused.
    EXPECT_EQ(locks, (std::vector<int>{1, 0}));
    // The busy count is back at 0: the lock and the hold have both been given back.
    EXPECT_EQ(g_printerBusy.load(), 0);
}

// ---- Density Adjust ----

class DensityAdjustDlgTest : public DialogTest {
protected:
    // The calibration takes its inks from the profile and its measurements from the colour file,
    // so both are set up here with the same six inks in the same order.
    DensityAdjustDlgTest() {
        // An Epson with its six inks and measured colour data, whose curve
        // file the calibration reads.
        Store("Epson_Stylus_Photo_750");
        const char* inks[] = {"C", "M", "Y", "K", "LC", "LM"};
        for (int i = 0; i < 6; ++i) {
            P().WriteProfileString("Epson_Stylus_Photo_750", "InkName" + std::to_string(i),
                                   inks[i]);
            P().WriteProfileInt("Epson_Stylus_Photo_750", "InkUsed" + std::to_string(i), 1);
        }
        const std::string clr = folder.PutColorFile("e.clr", "Epson_Stylus_Photo_750",
                                                    {"C", "M", "Y", "K", "LC", "LM"}, 2);
        P().WriteProfileString("Epson_Stylus_Photo_750", "ColorFileDir", clr);
        P().WriteProfileInt("Epson_Stylus_Photo_750", "ColorCount", 6);
    }
    // Tone of an ink at a level as the calibration builds it (0 to 1).
    double Tone(int channel, int level) {
        // Built afresh on each call, so it sees the settings and curve file as they are stored at
        // that moment. An edit that is still only in the dialog does not change the result.
        CInkCalibration calibration(P(), &sink, folder.path());
        EXPECT_EQ(calibration.LoadSettings(), 1);
        return calibration.Record(channel).toneCurve[static_cast<std::size_t>(level)];
    }
    // A mouse move over the widget, with the left button down or not.
    static void Move(QWidget* w, QPoint to, bool pressed) {
        // Built by hand so that the held button can be given. For a move, Qt wants NoButton as the
        // button that changed and the held ones in the next argument.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(w->mapToGlobal(to)), Qt::NoButton,
                         pressed ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    // Press, move with the button down, release: the point is picked up at the first position and
    // has to be let go at the last.
    static void Drag(QWidget* w, QPoint from, QPoint to) {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        Move(w, to, true);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
    }
};

TEST_F(DensityAdjustDlgTest, ADraggedPointSavedBendsThatInksTone) {
    // Taken before the dialog saves anything, for comparison. Magenta is not edited and shows
    // whether the change stays within cyan.
    const double cyanBefore = Tone(0, 128);
    const double magentaBefore = Tone(1, 128);
    CDensityAdjustDlg dlg;
    dlg.LoadCurveFile("", "Epson_Stylus_Photo_750");  // a new printer: identity curves
    dlg.show();
    Choose(dlg.m_comboChannel, "Cyan");
    // The middle point (50, 50) lifted to output 80 %.
    const int side = dlg.m_curve->PlotWidth();
    // The plot starts one pixel in from the widget's edge, and y grows downwards, so a high output
    // lies near the top. With a side of 250, side / 5 is 50 pixels down, leaving 200 of 250, which
    // is 80 %.
    Drag(dlg.m_curve, QPoint(1 + side / 2, 1 + side / 2), QPoint(1 + side / 2, 1 + side / 5));
    QTest::mouseClick(dlg.m_save, Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());  // Save keeps the dialog open
    // No curve file was given to LoadCurveFile, so Save names it after the printer, in the program
    // folder.
    const auto file = folder / "Epson_Stylus_Photo_750.cha";
    ASSERT_TRUE(std::filesystem::exists(file));
    const double cyanAfter = Tone(0, 128);
    // The bound is loose on purpose: the tone also depends on the ink's measurements, so the test
    // asks only for a clear rise.
    EXPECT_GT(cyanAfter, cyanBefore + 0.2);
    EXPECT_NEAR(Tone(1, 128), magentaBefore, 1e-9);
    // The end of the curve was not dragged, so full input still gives full tone.
    EXPECT_NEAR(Tone(0, 255), 1.0, 1e-9);
}

TEST_F(DensityAdjustDlgTest, SaveAsLeavesTheFileSaveWrites) {
    const auto mine = folder / "mine.cha";
    CDensityAdjustDlg dlg;
    // The file need not exist: its name is only remembered here, and nothing is on disk until
    // Save.
    dlg.LoadCurveFile(mine.string(), "Epson_Stylus_Photo_750");
    dlg.show();
    const auto other = folder / "other.cha";
    dlg.m_askFile = [&](const FileDialogRequest& r) {
        EXPECT_EQ(r.defaultExtension, "cha");
        EXPECT_EQ(r.filter, "cha File(*.cha)|*.cha||");
        EXPECT_FALSE(r.promptOverwrite);
        // Save As suggests the printer's own file name, even though another curve file is loaded.
        EXPECT_EQ(r.initialPath, (folder / "Epson_Stylus_Photo_750.cha").string());
        return std::optional<std::string>(other.string());
    };
    QTest::mouseClick(dlg.m_resetAll, Qt::LeftButton);
    QTest::mouseClick(dlg.m_saveAs, Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::exists(other));
    // Checked before Save is clicked, to show that Save As wrote only the other file.
    EXPECT_FALSE(std::filesystem::exists(mine));
    QTest::mouseClick(dlg.m_save, Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::exists(mine));
    // The earlier Save As did not change which file the curves belong to.
    EXPECT_EQ(dlg.Curves().CurveFile(), mine);
}

TEST_F(DensityAdjustDlgTest, ChannelsKeepTheirEditsAndResetCurrentOnlyTheShownOne) {
    CDensityAdjustDlg dlg;
    dlg.LoadCurveFile((folder / "c.cha").string(), "Epson_Stylus_Photo_750");
    dlg.show();
    const int side = dlg.m_curve->PlotWidth();
    Choose(dlg.m_comboChannel, "Magenta");
    // Magenta is dragged up to a quarter from the top and yellow, below, down to three quarters.
    // Each starts from the middle, as neither has been edited before.
    Drag(dlg.m_curve, QPoint(1 + side / 2, 1 + side / 2), QPoint(1 + side / 2, 1 + side / 4));
    Choose(dlg.m_comboChannel, "Yellow");
    Drag(dlg.m_curve, QPoint(1 + side / 2, 1 + side / 2), QPoint(1 + side / 2, 1 + side * 3 / 4));
    QTest::mouseClick(dlg.m_resetCurrent, Qt::LeftButton);
    Choose(dlg.m_comboChannel, "Magenta");
    // Points are numbered with magenta at 2 and yellow at 3, and [1] is the middle point. Here y
    // counts down from the top, so lifting the point takes it below 50.
    EXPECT_LT(dlg.Curves().Points(2)[1].y, 50);  // magenta kept
    EXPECT_EQ(dlg.Curves().Points(3)[1].y, 50);  // yellow reset
    QTest::mouseClick(dlg.m_save, Qt::LeftButton);
    CDensityCurves back;
    back.LoadCurveFile(folder / "c.cha", "x");
    // Read back by a second object, so the value has to come from the file and not from the
    // dialog's memory.
    EXPECT_EQ(back.Points(2)[1].y, dlg.Curves().Points(2)[1].y);
}

TEST_F(DensityAdjustDlgTest, TheReadOutsFollowTheCursorAndALevelTogglesItsMarker) {
    CDensityAdjustDlg dlg;
    dlg.LoadCurveFile((folder / "r.cha").string(), "Epson_Stylus_Photo_750");
    dlg.show();
    // No button is held, so this only moves the cursor and drags no point. Since y runs downwards,
    // 192 from the top reads as output 64, a quarter of the scale.
    Move(dlg.m_curve, QPoint(64, 192), false);
    EXPECT_EQ(dlg.m_input->text(), "64");
    EXPECT_EQ(dlg.m_output->text(), "64");
    EXPECT_EQ(dlg.m_inputPercent->text(), "25%");
    EXPECT_EQ(dlg.m_outputPercent->text(), "25%");
    // Sets the input read-outs without the mouse: level 100 of 255 is 39.2, shown as 39%. The
    // second call with the same level takes the marker away again.
    dlg.ShowLevel(100);
    ASSERT_EQ(dlg.m_curve->Markers().size(), 1u);
    EXPECT_EQ(dlg.m_input->text(), "100");
    EXPECT_EQ(dlg.m_inputPercent->text(), "39%");
    dlg.ShowLevel(100);
    EXPECT_TRUE(dlg.m_curve->Markers().empty());
}

TEST_F(DensityAdjustDlgTest, CancelAndTheCloseBoxClearTheTools) {
    int cleared = 0;
    // Counts the runs of the command. The two dialogs below must bring it to exactly 2, one
    // through the Cancel button and one through closing the window.
    SetOwned(ID_OWNED_CLEAR_ALL_TOOLS, [&cleared](QWidget*) { ++cleared; });
    {
        CDensityAdjustDlg dlg;
        dlg.show();
        QTest::mouseClick(dlg.m_cancel, Qt::LeftButton);
        EXPECT_FALSE(dlg.isVisible());
    }
    {
        CDensityAdjustDlg dlg;
        dlg.show();
        dlg.close();
    }
    EXPECT_EQ(cleared, 2);
}

// ---- Channel Adjust ----

class ChannelAdjustDlgTest : public DialogTest {};

TEST_F(ChannelAdjustDlgTest, LockedSlidersMoveTogetherAndCancelWritesNothing) {
    CChannelAdjustDlg dlg;
    dlg.SetPrinter("Shop");
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "channel adjustShop");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dlg.m_sliders[static_cast<std::size_t>(i)]->value(), 100);
        EXPECT_EQ(dlg.m_values[static_cast<std::size_t>(i)]->text(), "100%");
    }
    // Space toggles the check box as a user would from the keyboard, so the lock is set by the
    // dialog's own handling.
    dlg.m_lock->setFocus();
    QTest::keyClick(dlg.m_lock, Qt::Key_Space);
    ASSERT_TRUE(dlg.m_lock->isChecked());
    dlg.m_sliders[0]->setFocus();
    // Each Page Down takes off 10, so three bring 100 to 70. Only the first slider gets the keys;
    // the other three have to follow through the lock.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(dlg.m_sliders[0], Qt::Key_PageDown);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dlg.m_sliders[static_cast<std::size_t>(i)]->value(), 70) << i;
        EXPECT_EQ(dlg.m_values[static_cast<std::size_t>(i)]->text(), "70%") << i;
    }
    QTest::mouseClick(dlg.m_cancel, Qt::LeftButton);
    // There is not even a section for the printer, so neither opening the dialog nor moving the
    // sliders stored anything.
    EXPECT_FALSE(P().HasSection("Shop"));
}

TEST_F(ChannelAdjustDlgTest, UnlockedOnlyOneMovesAndOkWritesAllFourAndTheCurve) {
    // Only magenta has a stored value. The other three sliders start at the default of 100.
    P().WriteProfileInt("Shop", "MAdjust", 40);
    CChannelAdjustDlg dlg;
    dlg.SetPrinter("Shop");
    dlg.show();
    EXPECT_EQ(dlg.m_sliders[1]->value(), 40);
    dlg.m_sliders[0]->setFocus();
    QTest::keyClick(dlg.m_sliders[0], Qt::Key_Down);  // one line: 5
    EXPECT_EQ(dlg.m_values[0]->text(), "95%");
    // The lock is off, so yellow stays where it was while cyan goes down.
    EXPECT_EQ(dlg.m_values[2]->text(), "100%");
    QTest::mouseClick(dlg.m_ok, Qt::LeftButton);
    // OK stores all four values, including yellow and black, which were neither stored before nor
    // moved.
    EXPECT_EQ(P().Find("Shop", "CAdjust"), "95");
    EXPECT_EQ(P().Find("Shop", "MAdjust"), "40");
    EXPECT_EQ(P().Find("Shop", "YAdjust"), "100");
    EXPECT_EQ(P().Find("Shop", "KAdjust"), "100");
    EXPECT_EQ(P().Find("Shop", "ChannelCurveFile"), "");
}

TEST_F(ChannelAdjustDlgTest, TheChosenCurveFileIsTheOneCurveAdjustEdits) {
    CChannelAdjustDlg dlg;
    dlg.SetPrinter("Shop");
    dlg.show();
    const auto chosen = folder / "shop-curves.cha";
    dlg.m_askFile = [&](const FileDialogRequest& r) {
        // With no curve file chosen yet, the chooser starts at the one named after the printer.
        EXPECT_EQ(r.initialPath, (folder / "Shop.cha").string());
        return std::optional<std::string>(chosen.string());
    };
    QTest::mouseClick(dlg.m_selectCurve, Qt::LeftButton);
    EXPECT_EQ(dlg.m_curveFile->text().toStdString(), chosen.string());
    std::string edited;
    // Receives the dialog in place of running it, so the test can look inside. The cast to a
    // reference throws if Curve Adjust opens another kind of dialog.
    dlg.m_runDialog = [&](QDialog& d) {
        auto& density = dynamic_cast<CDensityAdjustDlg&>(d);
        edited = density.Curves().CurveFile().string();
        EXPECT_EQ(density.Curves().ColorName(), "Shop");
        return 0;
    };
    QTest::mouseClick(dlg.m_curveAdjust, Qt::LeftButton);
    // The choice counts at once, before OK has stored it and although no such file has been
    // written.
    EXPECT_EQ(edited, chosen.string());
    QTest::mouseClick(dlg.m_cancel, Qt::LeftButton);
    // Cancel leaves no entry for the chosen file.
    EXPECT_FALSE(P().Find("Shop", "ChannelCurveFile"));
}

TEST_F(ChannelAdjustDlgTest, WithoutAPrinterTheDefaultsShowAndNothingCanBeStored) {
    CChannelAdjustDlg dlg;  // no name, and no printer the factory knows
    dlg.show();
    // Without a printer name there is no section to write to, so OK is disabled.
    EXPECT_FALSE(dlg.m_ok->isEnabled());
    EXPECT_EQ(dlg.m_values[3]->text(), "100%");
    EXPECT_TRUE(P().SectionNames().empty());
}

// ---- Check Bar Setting ----

class CheckBarSetDlgTest : public DialogTest {
protected:
    // The dialog reads the operator's unit from the global application object, so the fixture's
    // own one is put there for the length of a test.
    CheckBarSetDlgTest() : app(false) { g_theApp = &app; }
    // Cleared before the member goes away, so that the global never points at a destroyed object.
    ~CheckBarSetDlgTest() override { g_theApp = nullptr; }

    // Runs the dialog: the test's edits, then OK; IDOK when it closed.
    static std::function<int(CCheckBarSetDlg&)> Run(std::function<void(CCheckBarSetDlg&)> edit) {
        // The edit is copied into the returned function, which is called after Run has ended.
        return [edit](CCheckBarSetDlg& d) {
            d.show();
            edit(d);
            QTest::mouseClick(d.m_ok, Qt::LeftButton);
            // If OK refuses the input the dialog is not accepted, so the caller sees IDCANCEL.
            // That is how the refusal test tells the two apart.
            return d.result() == QDialog::Accepted ? IDOK : IDCANCEL;
        };
    }

    CTumbexApp app;
};

TEST_F(CheckBarSetDlgTest, MillimetresShowInTheOperatorsUnitAndComeBack) {
    // 5 mm is 0.5 cm and 25.4 mm is 1 inch. Unit 0 is shown as millimetres, just like unit 1.
    const struct {
        int unit;
        double width;
        const char* shown;
        const char* unitText;
    } cases[] = {
        {2, 5.0, "0.5", "cm"}, {3, 25.4, "1", "inch"}, {1, 7.5, "7.5", "mm"}, {0, 3, "3", "mm"}};
    for (const auto& c : cases) {
        // Bit 0x10 is set on each round, yet the expected unit follows the low bits alone: 0x13
        // still means 3, inches.
        app.m_nUnit = 0x10 | c.unit;
        CheckBarValues v{c.width, 60, 2, c.width};
        std::string shownWidth;
        std::string unitText;
        ASSERT_EQ(RunCheckBarSetDialog(v, nullptr, Run([&](CCheckBarSetDlg& d) {
                                           // The texts are copied out while the dialog is up, as
                                           // it is only reachable inside this callback.
                                           shownWidth = d.m_width->text().toStdString();
                                           unitText = d.m_widthUnit->text().toStdString();
                                           EXPECT_EQ(d.m_comboPos->currentText(), "Right");
                                           EXPECT_EQ(d.m_distance->text(), d.m_width->text());
                                       })),
                  IDOK);
        EXPECT_EQ(shownWidth, c.shown) << c.unit;
        EXPECT_EQ(unitText, c.unitText) << c.unit;
        // Going to the shown unit and back may leave a rounding difference, so the lengths are
        // compared with a tolerance and the whole numbers exactly.
        EXPECT_NEAR(v.widthMm, c.width, 1e-12) << c.unit;
        EXPECT_NEAR(v.distanceMm, c.width, 1e-12) << c.unit;
        EXPECT_EQ(v.position, 2);
        EXPECT_EQ(v.colorPercent, 60);
    }
    // Typed in the shown unit, handed back in millimetres.
    app.m_nUnit = 0x13;
    CheckBarValues v{};
    ASSERT_EQ(RunCheckBarSetDialog(v, nullptr, Run([](CCheckBarSetDlg& d) {
                                       Choose(d.m_comboPos, "Both");
                                       Type(d.m_width, "0.5");
                                       Type(d.m_color, "100");
                                   })),
              IDOK);
    // 0.5 inch times 25.4 is 12.7 mm.
    EXPECT_NEAR(v.widthMm, 12.7, 1e-12);
    EXPECT_EQ(v.position, 3);
    EXPECT_EQ(v.colorPercent, 100);
}

TEST_F(CheckBarSetDlgTest, AColourOver100OrAWordIsRefusedAndNothingChanges) {
    app.m_nUnit = 0x12;
    // The first number picks the box to type in, 0 for the colour and 1 for the width; the other
    // box keeps a good value, so just one of them can cause the refusal.
    for (const auto& entry : std::vector<std::pair<int, QString>>{{0, "101"}, {1, "wide"}}) {
        const int field = entry.first;
        const QString text = entry.second;
        // The sink is shared by both rounds, so it is emptied to let each count its own message.
        sink.Clear();
        CheckBarValues v{10, 50, 1, 20};
        EXPECT_EQ(RunCheckBarSetDialog(v, nullptr, Run([&](CCheckBarSetDlg& d) {
                                           Type(field == 0 ? d.m_color : d.m_width, text);
                                       })),
                  IDCANCEL);
        ASSERT_EQ(sink.Messages().size(), 1u) << text.toStdString();
        EXPECT_EQ(sink.Messages()[0].text, field == 0 ? "Please enter an integer between 0 and 100."
                                                      : "Please enter a number.");
        // The caller's values change only when the dialog is accepted, so they are still the ones
        // passed in.
        EXPECT_EQ(v.colorPercent, 50);
        EXPECT_EQ(v.widthMm, 10);
    }
}

}  // namespace
