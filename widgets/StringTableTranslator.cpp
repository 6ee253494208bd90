#include "widgets/StringTableTranslator.h"

#include <QCoreApplication>
#include <cstring>

#include "platform/Strings.h"
#include "widgets/AppStrings.h"

QString CStringTableTranslator::translate(const char* context, const char* sourceText,
                                          const char* /*disambiguation*/, int /*n*/) const {
    if (context == nullptr || sourceText == nullptr ||
        std::strcmp(context, "QPlatformTheme") != 0) {
        return {};
    }
    static constexpr struct {
        const char* source;
        int id;
    } kButtons[] = {{"OK", IDS_OK},
                    {"Cancel", IDS_CANCEL},
                    {"&Yes", IDS_STD_YES},
                    {"&No", IDS_STD_NO},
                    {"Retry", IDS_STD_RETRY},
                    {"Abort", IDS_STD_ABORT},
                    {"Ignore", IDS_STD_IGNORE},
                    {"Close", IDS_STD_CLOSE},
                    {"Apply", IDS_STD_APPLY}};
    for (const auto& button : kButtons) {
        if (std::strcmp(sourceText, button.source) == 0) {
            return QString::fromStdString(LoadString(button.id));
        }
    }
    return {};
}

void InstallStringTableTranslator() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || app->findChild<CStringTableTranslator*>() != nullptr) {
        return;
    }
    QCoreApplication::installTranslator(new CStringTableTranslator(app));
}
