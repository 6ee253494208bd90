// Every toolbar button of both bars shows a picture: the icon theme's for a
// standard action, one drawn for the program for its own commands; the
// program and its job documents have pictures of their own.
#include <gtest/gtest.h>

#include <QImage>

#include "widgets/CommandIcons.h"
#include "widgets/CommandIds.h"
#include "widgets/CommandRegistry.h"

namespace {

// A picture is drawn when its pixmap has some pixel that is not transparent.
bool Drawn(const QIcon& icon) {
    const QImage image = icon.pixmap(24, 24).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                return true;
            }
        }
    }
    return false;
}

TEST(CommandIconsTest, EveryToolbarButtonHasAPictureThatDraws) {
    CCommandRegistry registry;
    FillMenuTable(registry);
    ASSERT_EQ(registry.Toolbars().size(), 2U);
    for (const auto& [bar, buttons] : registry.Toolbars()) {
        for (unsigned id : buttons) {
            if (id == 0 || id == 20146) {  // separators and the zoom combo
                continue;
            }
            const CommandIconName name = IconNameOf(id);
            EXPECT_TRUE(!name.theme.empty() || !name.own.empty()) << id;
            EXPECT_TRUE(Drawn(CommandIcon(id))) << id << " " << name.theme << name.own;
        }
    }
}

TEST(CommandIconsTest, StandardActionsUseTheThemesNames) {
    const struct {
        unsigned id;
        const char* theme;
    } cases[] = {{ID_FILE_OPEN, "document-open"},
                 {ID_FILE_SAVE, "document-save"},
                 {57634, "edit-copy"},
                 {ID_APP_ABOUT, "help-about"},
                 {ID_CALCULATOR, "accessories-calculator"},
                 {32811, "zoom-in"}};
    for (const auto& c : cases) {
        EXPECT_EQ(IconNameOf(c.id).theme, c.theme) << c.id;
    }
    EXPECT_TRUE(IconNameOf(1).theme.empty() && IconNameOf(1).own.empty());
    EXPECT_TRUE(CommandIcon(1).isNull());
}

TEST(CommandIconsTest, TheProgramAndItsJobsHaveTheirOwnPictures) {
    EXPECT_TRUE(Drawn(ProgramIcon()));
    EXPECT_TRUE(Drawn(JobDocumentIcon()));
    EXPECT_TRUE(OwnIcon("no-such-picture").isNull());
}

}  // namespace
