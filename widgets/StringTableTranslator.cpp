#include "widgets/StringTableTranslator.h"

#include <QCoreApplication>
#include <QLibraryInfo>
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

CQtLanguageTranslator::CQtLanguageTranslator(QObject* parent) : QTranslator(parent) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // A missing file leaves that language's dialogs in English, as before.
    (void)m_simplified.load(QStringLiteral("qtbase_zh_CN"), folder);
    (void)m_traditional.load(QStringLiteral("qtbase_zh_TW"), folder);
}

QString CQtLanguageTranslator::translate(const char* context, const char* sourceText,
                                         const char* disambiguation, int n) const {
    switch (CurrentLanguage()) {
        case Language::SimplifiedChinese:
            return m_simplified.translate(context, sourceText, disambiguation, n);
        case Language::TraditionalChinese:
            return m_traditional.translate(context, sourceText, disambiguation, n);
        case Language::English:
            break;
    }
    return {};
}

void InstallStringTableTranslator() {
    // Found by name: the translators carry no meta-object of their own, so a
    // look-up by type would take any translator for the string table's.
    static const QString kName = QStringLiteral("orvStringTableTranslator");
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || app->findChild<QTranslator*>(kName) != nullptr) {
        return;
    }
    // The translator installed last is asked first: the string table's
    // buttons before Qt's own texts.
    QCoreApplication::installTranslator(new CQtLanguageTranslator(app));
    auto* table = new CStringTableTranslator(app);
    table->setObjectName(kName);
    QCoreApplication::installTranslator(table);
}
