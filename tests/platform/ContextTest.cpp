/*
 * Covers the services reached through a context: message sink, progress factory, profile and
 * program folder. The free functions work on the default context, while a context made by a test
 * starts with its own state and uses what it is given. The last test checks the lifetime of a
 * profile snapshot.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/Context.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Progress.h"
#include "support/CancelAtStepProgress.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

// The free functions are the default context's services.
TEST(ContextTest, FreeFunctionsServeTheDefaultContext) {
    orv::RecordingMessageSink sink;
    // Declared after the sink, so it is destroyed first, while the sink it refers to still exists.
    orv::ScopedMessageSink guard(&sink);
    EXPECT_EQ(orv::Context::Default().MessageSink(), &sink);
    ShowMessageBox("through the default");
    ASSERT_EQ(sink.Messages().size(), 1u);

    orv::CancelAtStepProgress progress(1);
    ScopedProgressFactory progressGuard(&progress);
    EXPECT_EQ(orv::Context::Default().ProgressFactory(), &progress);

    auto profile = std::make_shared<CProfile>();
    SetAppProfile(profile);
    EXPECT_EQ(orv::Context::Default().Profile(), profile);
    SetAppProfile(nullptr);
    // Clearing the profile must not leave the former one installed.
    EXPECT_NE(AppProfilePtr(), profile);
}

// A context of its own sees none of the default's services, and its
// messages and progress go to what it was given.
TEST(ContextTest, AContextOfItsOwnIsIndependentOfTheDefault) {
    orv::RecordingMessageSink defaultSink;
    orv::ScopedMessageSink guard(&defaultSink);

    orv::Context own;
    EXPECT_EQ(own.MessageSink(), nullptr);
    EXPECT_EQ(own.MemoryManager(), nullptr);
    EXPECT_EQ(own.ColorManager(), nullptr);
    EXPECT_EQ(own.GetExecutor(), nullptr);
    EXPECT_NE(own.Profile(), AppProfilePtr());

    orv::RecordingMessageSink ownSink;
    own.SetMessageSink(&ownSink);
    // The answer is queued beforehand, as the sink replies to ShowMessage without a user.
    ownSink.QueueAnswer(IDYES);
    EXPECT_EQ(own.ShowMessage("Replace?", MB_YESNO, "Job"), IDYES);
    EXPECT_TRUE(defaultSink.Messages().empty());
    ASSERT_EQ(ownSink.Messages().size(), 1u);
    EXPECT_EQ(ownSink.Messages()[0].caption, "Job");

    orv::CancelAtStepProgress progress(1);
    own.SetProgressFactory(&progress);
    CProgressWnd step(own, 10, "Diffusing");
    EXPECT_EQ(step.StepIt(0), kEscapeKey);
    // Built without a context, this indicator uses the default one, which has no factory here: its
    // step answers 0 and the count of created indicators stays at 1.
    CProgressWnd headless(10);
    EXPECT_EQ(headless.StepIt(0), 0);
    EXPECT_EQ(progress.Created(), 1);

    orv::test::TempDir dir;
    own.SetProgramFolder(dir.path());
    EXPECT_EQ(own.ProgramFolder(), dir.path());
    EXPECT_NE(orv::Context::Default().ProgramFolder(), dir.path());
}

// A profile taken by a reader keeps answering from that profile after
// another one is installed.
TEST(ContextTest, AProfileSnapshotOutlivesItsReplacement) {
    auto first = std::make_shared<CProfile>();
    first->WriteProfileInt("Printer", "Speed", 3);
    SetAppProfile(first);
    auto snapshot = AppProfile();
    // Drops the test's own reference. Once the second profile is installed, the snapshot must
    // itself keep the first one alive, or the read below would touch a destroyed object.
    first.reset();

    auto second = std::make_shared<CProfile>();
    second->WriteProfileInt("Printer", "Speed", 5);
    SetAppProfile(second);

    EXPECT_EQ(snapshot.GetProfileInt("Printer", "Speed", 0), 3);
    EXPECT_EQ(AppProfile().GetProfileInt("Printer", "Speed", 0), 5);
    EXPECT_EQ(GetProfileInt("Printer", "Speed", 0), 5);
    // Uninstalls the second profile so that its Speed of 5 is not seen by later tests.
    SetAppProfile(nullptr);
}

}  // namespace
