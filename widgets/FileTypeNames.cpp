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

// "Name (what it holds)", the brackets last.
const QRegularExpression& Bracketed() {
    static const QRegularExpression bracketed(QStringLiteral(R"(^(.*\S)(\s*)\(([^()]*)\)$)"));
    return bracketed;
}

// Brackets that hold file patterns only ("*.icc,*.icm", "*.tif;*.bmp").
bool HoldsPatterns(const QString& inside) {
    static const QRegularExpression patterns(QStringLiteral(R"(^\s*\*[^()]*$)"));
    return patterns.match(inside).hasMatch();
}

// The name without the patterns it carries itself, and the blank that
// stood before them.
QString WithoutOwnPatterns(const QString& name, QString* blank = nullptr) {
    const QRegularExpressionMatch m = Bracketed().match(name.trimmed());
    if (m.hasMatch() && HoldsPatterns(m.captured(3))) {
        if (blank != nullptr) {
            *blank = m.captured(2);
        }
        return m.captured(1);
    }
    return name.trimmed();
}

}  // namespace

QString ShownFileTypeName(const QString& name) {
    // "Name (what it holds)": the name is shown, the brackets kept.
    if (const QRegularExpressionMatch m = Bracketed().match(name); m.hasMatch()) {
        return ShownFileTypeName(m.captured(1)) + m.captured(2) + '(' + m.captured(3) + ')';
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

QString ShownFileType(const QString& name, const QString& patterns) {
    QString list = patterns;
    list.replace(';', ' ');
    return ShownFileTypeName(WithoutOwnPatterns(name)) + " (" + list.simplified() + ')';
}

QString ShownFileTypes(const QString& filters) {
    // Each entry is "name(patterns)" or "name (patterns)"; the blank before
    // the patterns stays as the entry has it.
    QStringList shown;
    for (const QString& f : filters.split(QStringLiteral(";;"))) {
        const QRegularExpressionMatch m = Bracketed().match(f);
        if (!m.hasMatch()) {
            shown << f;
            continue;
        }
        QString blank = m.captured(2);
        const QString name = WithoutOwnPatterns(m.captured(1), &blank);
        shown << ShownFileTypeName(name) + blank + '(' + m.captured(3) + ')';
    }
    return shown.join(QStringLiteral(";;"));
}
