#include "widgets/CommandIcons.h"

#include <QFile>
#include <QStringList>
#include <map>

#include "widgets/CommandIds.h"

// The pictures are compiled into this static library: their registration
// runs only when asked for.
static void InitOwnIcons() {
    Q_INIT_RESOURCE(orvane_icons);
}

namespace {

// Toolbar commands of both bars. Rotations by 90 and 270 degrees, flips and
// zooms have standard names; tiling, repeats and the layout's fitting tools
// are the program's own.
const std::map<unsigned, CommandIconName>& Table() {
    static const std::map<unsigned, CommandIconName> table = {
        {ID_FILE_OPEN, {"document-open", ""}},
        {ID_FILE_SAVE, {"document-save", ""}},
        {32915, {"document-print", ""}},
        {57635, {"edit-cut", ""}},
        {57634, {"edit-copy", ""}},
        {57637, {"edit-paste", ""}},
        {32851, {"", "repeat"}},
        {32900, {"", "tools"}},
        {20018, {"", "hair-cross"}},
        {ID_CALCULATOR, {"accessories-calculator", ""}},
        {ID_APP_ABOUT, {"help-about", ""}},
        {32923, {"", "colour-sampler"}},
        {20051, {"document-new", ""}},
        {20064, {"document-open", ""}},
        {20063, {"document-save", ""}},
        {20047, {"document-print", ""}},
        {20054, {"insert-image", ""}},
        {20050, {"", "position"}},
        {20052, {"", "scale"}},
        {20160, {"", "crop"}},
        {20048, {"", "tile"}},
        {20053, {"", "duplicate"}},
        {20055, {"edit-delete", ""}},
        {20057, {"object-flip-horizontal", ""}},
        {20058, {"object-rotate-right", ""}},
        {20059, {"", "rotate-180"}},
        {20060, {"object-rotate-left", ""}},
        {20061, {"", "rotate-part"}},
        {20155, {"", "repeat"}},
        {20116, {"", "zoom-in-tool"}},
        {20117, {"", "zoom-out-tool"}},
        {20097, {"edit-undo", ""}},
        {20098, {"edit-redo", ""}},
        {20126, {"", "align"}},
        {32811, {"zoom-in", ""}},
        {32777, {"zoom-out", ""}},
        {20113, {"", "fit-width"}},
        {20114, {"", "fit-height"}},
        {20115, {"zoom-original", ""}},
    };
    return table;
}

// Without a desktop session Qt knows no icon theme: the one scripts/setup
// installs stands in, so standard names still find their pictures.
void ChooseIconTheme() {
    static const bool chosen = [] {
        // Platforms without a desktop theme (offscreen) search nowhere: the
        // data folders of the freedesktop base directories hold the themes.
        QStringList paths = QIcon::themeSearchPaths();
        const QString dirs = qEnvironmentVariable("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
        for (const QString& dir : dirs.split(':', Qt::SkipEmptyParts)) {
            if (!paths.contains(dir + "/icons")) {
                paths << dir + "/icons";
            }
        }
        QIcon::setThemeSearchPaths(paths);
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        }
        return true;
    }();
    (void)chosen;
}

}  // namespace

CommandIconName IconNameOf(unsigned id) {
    const auto it = Table().find(id);
    return it == Table().end() ? CommandIconName{} : it->second;
}

QIcon OwnIcon(const std::string& name) {
    static const bool registered = [] {
        InitOwnIcons();
        return true;
    }();
    (void)registered;
    const QString path = QStringLiteral(":/icons/%1.svg").arg(QString::fromStdString(name));
    return name.empty() || !QFile::exists(path) ? QIcon() : QIcon(path);
}

QIcon CommandIcon(unsigned id) {
    ChooseIconTheme();
    const CommandIconName name = IconNameOf(id);
    if (!name.theme.empty()) {
        const QIcon themed = QIcon::fromTheme(QString::fromStdString(name.theme));
        if (!themed.isNull()) {
            return themed;
        }
    }
    return OwnIcon(name.own);
}

QIcon ProgramIcon() {
    return OwnIcon("orvane");
}

QIcon JobDocumentIcon() {
    return OwnIcon("application-x-orvane-job");
}
