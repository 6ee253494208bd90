#include "widgets/FileTypeNames.h"

#include <QRegularExpression>
#include <QStringList>

#include "platform/CLocale.h"
#include "platform/Strings.h"
#include "widgets/DialogTexts.h"

namespace {

// The names that are words rather than a format's; Color Combine's is the
// dialog's own name.
struct NamedType {
    const char* name;
    int id;
};
constexpr NamedType kNamedTypes[] = {
    {"All Files", IDS_FT_ALL_FILES},
    {"All Pictures", IDS_FT_ALL_PICTURES},
    {"All Type", IDS_FT_ALL_TYPE},
    {"Color Data", IDS_FT_COLOR_DATA},
    {"Color Sample File", IDS_FT_COLOR_SAMPLE_FILE},
    {"XJS ColorCard", IDS_FT_XJS_COLORCARD},
    {"Package File", IDS_FT_PACKAGE_FILE},
    {"Card File", IDS_FT_CARD_FILE},
    {"Group Files", IDS_FT_GROUP_FILES},
    {"RipfileInfo File", IDS_FT_RIPFILEINFO_FILE},
    {"Color Combine", IDS_DT_COLOR_COMBINE},
};

QString Text(int id) {
    return QString::fromStdString(LoadString(id));
}

}  // namespace

QString ShownFileTypeName(const QString& name) {
    // "Name (what it holds)": the name is shown, the brackets kept.
    static const QRegularExpression bracketed(QStringLiteral(R"(^(.*\S)(\s*\([^()]*\))$)"));
    if (const QRegularExpressionMatch m = bracketed.match(name); m.hasMatch()) {
        return ShownFileTypeName(m.captured(1)) + m.captured(2);
    }
    for (const NamedType& t : kNamedTypes) {
        if (name == QLatin1String(t.name)) {
            return Text(t.id);
        }
    }
    static const QRegularExpression format(QStringLiteral(R"(^(\S+) (Files|File)$)"));
    if (const QRegularExpressionMatch m = format.match(name); m.hasMatch()) {
        const int id =
            m.captured(2) == QLatin1String("Files") ? IDS_FT_FORMAT_FILES : IDS_FT_FORMAT_FILE;
        return QString::fromStdString(
            orv::FormatC(LoadString(id).c_str(), m.captured(1).toStdString().c_str()));
    }
    return name;
}

QString ShownFileTypes(const QString& filters) {
    // Each entry is "name(patterns)" or "name (patterns)".
    static const QRegularExpression entry(QStringLiteral(R"(^(.*\S)(\s*\([^()]*\))$)"));
    QStringList shown;
    for (const QString& f : filters.split(QStringLiteral(";;"))) {
        const QRegularExpressionMatch m = entry.match(f);
        shown << (m.hasMatch() ? ShownFileTypeName(m.captured(1)) + m.captured(2) : f);
    }
    return shown.join(QStringLiteral(";;"));
}
