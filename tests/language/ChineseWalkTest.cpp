// The program in Simplified Chinese, wired as app/main.cpp wires it, with the
// reference printer configured as shipped: every dialog a command of its
// menus opens, every dialog reached from those dialogs' buttons, the docked
// RIP File Print panel, the Print Job and Add New Job dialogs and the status
// bar show only texts of the Simplified Chinese string table (digits, file
// names and other data aside), down to the cells and column headings of their
// lists, the entries of their drop-down lists and the file types of their
// file dialogs. Each dialog is built, looked at once it shows, and closed.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/FetchRepeat.h"
#include "app/FrameTwain.h"
#include "app/MainFrame.h"
#include "app/TumbexView.h"
#include "color/ColorManager.h"
#include "color/ColorSetModel.h"
#include "color/IccProfile.h"
#include "color/ui/ColorSetDlg.h"
#include "color/ui/ColorUi.h"
#include "colorcard/ui/ColorBlockParamDlg.h"
#include "colorcard/ui/ColorCardUi.h"
#include "colorcard/ui/LayoutColorDialogs.h"
#include "halftone/InkCalibration.h"
#include "imageio/ImageFile.h"
#include "layout/ui/LayoutDialogs.h"
#include "layout/ui/LayoutWindow.h"
#include "layout/ui/PrintInterfaceDoc.h"
#include "layout/ui/PrintInterfaceView.h"
#include "measure/ui/MeasureUi.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "printengine/ui/AddJobDlg.h"
#include "printengine/ui/PrintJobDlg.h"
#include "printengine/ui/RipFileInfoDlg.h"
#include "printengine/ui/RipFilePrintDlg.h"
#include "printers/PrinterPrompts.h"
#include "printers/PrinterSetModel.h"
#include "printers/ui/PrinterUi.h"
#include "proddb/ProduceDB.h"
#include "proddb/ui/ProduceDbDlgs.h"
#include "support/QtTestApp.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "widgets/AppStrings.h"
#include "widgets/CommandIds.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DialogCommands.h"
#include "widgets/EditListCtrl.h"
#include "widgets/FilmCatalogDlg.h"
#include "widgets/QtPrinterPrompts.h"
#include "widgets/StringTableTranslator.h"

namespace {

namespace fs = std::filesystem;

// What a text looks like on screen: mnemonics gone ("文件(&F)" is "文件",
// "&Open" is "Open", "&&" is "&"), surrounding blanks gone.
std::string Shown(std::string text) {
    static const std::regex mnemonic(R"(\(&[^)]\))");
    text = std::regex_replace(text, mnemonic, "");
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    const auto first = out.find_first_not_of(" \t\r\n");
    const auto last = out.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
}

// The texts of one language's string table, as they may appear on screen:
// whole, per line, per list entry ("a|b", "Job ID,70;..."), and printf or
// Qt forms ("%d", "%1") as patterns.
class TableTexts {
public:
    explicit TableTexts(Language language) {
        for (int id = 0; id < 100000; ++id) {
            if (HasString(id, language)) {
                Add(LoadStringIn(id, language));
            }
        }
    }
    bool Holds(const std::string& text) const {
        const std::string shown = Shown(text);
        if (m_exact.count(shown) != 0) {
            return true;
        }
        for (const std::regex& form : m_forms) {
            if (std::regex_match(shown, form)) {
                return true;
            }
        }
        return false;
    }

private:
    void Add(const std::string& text) {
        Piece(text);
        for (char separator : {'\n', '|', ';'}) {
            std::stringstream parts(text);
            std::string part;
            while (std::getline(parts, part, separator)) {
                Piece(part);
                // List-control columns: "name,width".
                if (const auto comma = part.rfind(','); comma != std::string::npos) {
                    Piece(part.substr(0, comma));
                }
            }
        }
    }
    void Piece(const std::string& raw) {
        const std::string shown = Shown(raw);
        if (shown.empty()) {
            return;
        }
        m_exact.insert(shown);
        // A file type, "name(*.x)": its name alone is how a file dialog lists it.
        static const std::regex fileType(R"(^(.*[^ ])\s*\(\*[^()]*\)$)");
        if (std::smatch m; std::regex_match(shown, m, fileType)) {
            m_exact.insert(m[1]);
        }
        if (shown.find('%') == std::string::npos) {
            return;
        }
        static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
        std::string pattern = std::regex_replace(shown, special, R"(\$&)");
        // A form is a text of the table only by its own words: "%s" alone
        // would take any text.
        static const std::regex anyConversion(
            R"(%(%|[1-9]|[-+ #0]*[0-9]*(\\\.[0-9]+)?[lh]*[diouxXfFeEgGcs]))");
        const std::string words = std::regex_replace(pattern, anyConversion, "");
        if (std::none_of(words.begin(), words.end(), [](char c) {
                return (static_cast<unsigned char>(c) & 0x80) != 0 ||
                       std::isalpha(static_cast<unsigned char>(c)) != 0;
            })) {
            return;
        }
        static const std::regex number(R"(%[-+ #0]*[0-9]*(\\\.[0-9]+)?[lh]*[diouxXfFeEgGc])");
        pattern = std::regex_replace(pattern, number, "[-+ ]*[0-9.]+");
        static const std::regex text(R"(%[1-9]|%[-0-9]*s)");
        pattern = std::regex_replace(pattern, text, "(.*)");
        static const std::regex percent(R"(%%)");
        pattern = std::regex_replace(pattern, percent, "%");
        try {
            m_forms.emplace_back(pattern);
        } catch (const std::regex_error&) {
        }
    }

    std::set<std::string> m_exact;
    std::vector<std::regex> m_forms;
};

// The names the walk's own settings give, the reference printer and its
// instrument, are data wherever a text holds them.
const QStringList kWalkData = {QStringLiteral("RARAvododa"), QStringLiteral("Eye_One")};

// The entries of the walk's lists that are data and the same in every
// language: printer brands and ports, the administrator's account, the
// colour-difference formulas, the profile lists' fixed entries (also stored
// names) and the descriptions read from the program's ICC profiles.
std::set<QString> ListedData(const fs::path& programFolder) {
    std::set<QString> data = {QStringLiteral("USB"),       QStringLiteral("CIEDE1976"),
                              QStringLiteral("CMC(1:1)"),  QStringLiteral("CIEDE94"),
                              QStringLiteral("CIEDE2000"), QString(kProfileDefault),
                              QString(kProfileNone),       QString(kProfileOpen)};
    for (const char* name : CPrinterSetModel::PackagePrinterNames()) {
        data.insert(QString(name));
    }
    for (const char* port : CPrinterSetModel::kPorts) {
        data.insert(QString(port));
    }
    data.insert(QString::fromStdString(ProduceDbSettings::Read(CProfile()).adminName));
    for (const auto& file : fs::recursive_directory_iterator(programFolder / "profile")) {
        CIccProfile profile;
        if (file.is_regular_file() && profile.Open(file.path().string()) != 0) {
            data.insert(QString::fromStdString(profile.GetDescription()));
        }
    }
    return data;
}
std::set<QString> g_listedData;

// What a text says besides its data: digits, times and dates, units after a
// number, colour symbols (inks, Lab, the list's marks Y and N), file names,
// paths and the walk's own names need no translation.
QString WithoutData(const QString& text) {
    static const QRegularExpression data(QStringLiteral(
        R"((\S*[/\\]\S*)|(\S+\.[A-Za-z][A-Za-z0-9]{0,4}\b)|[0-9]+([:.,][0-9]+)*|)"
        R"((?<![A-Za-z])(mm|MM|cm|CM|inch|dpi|DPI|KB|MB|GB|pl|ml|px|pt|X|x|C|M|Y|K|N|B|L|a|b|)"
        R"(CMYK|CMYKB|RGB|Lab|ICC|DeltaE)(?![A-Za-z]))"));
    QString rest = text;
    for (const QString& name : kWalkData) {
        rest.remove(name);
    }
    rest.remove(data);
    return rest.trimmed();
}

bool IsDataOrUnits(const QString& text) {
    if (g_listedData.count(text) != 0) {
        return true;
    }
    // A unit on its own names the unit: the table has it in each language.
    static const QRegularExpression unitAlone(QStringLiteral(R"(^\s*(mm|cm|inch)\s*$)"));
    if (unitAlone.match(text).hasMatch()) {
        return false;
    }
    const QString rest = WithoutData(text);
    return std::none_of(rest.begin(), rest.end(), [](QChar c) { return c.isLetter(); });
}

// Qt's own standard dialogs speak Qt's translations, not the program's.
bool IsQtStandardDialog(const QWidget* w) {
    return qobject_cast<const QFileDialog*>(w) != nullptr ||
           qobject_cast<const QColorDialog*>(w) != nullptr ||
           qobject_cast<const QFontDialog*>(w) != nullptr ||
           qobject_cast<const QPrintDialog*>(w) != nullptr ||
           qobject_cast<const QPageSetupDialog*>(w) != nullptr;
}

// Every text a window shows: its title, labels, buttons, group boxes, tabs,
// column headings, the cells of its lists and tables, the entries of its
// drop-down lists and its status bar panes.
std::vector<QString> VisibleTexts(QWidget& window) {
    std::vector<QString> texts{window.windowTitle()};
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window)) {
            continue;
        }
        // The profile's own description, read from the ICC file.
        if (w->objectName() == QLatin1String("static1724")) {
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            texts.push_back(Qt::mightBeRichText(label->text())
                                ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                : label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // A tool bar's buttons show their pictures only.
            auto* tool = qobject_cast<QToolButton*>(w);
            if (tool == nullptr || tool->toolButtonStyle() != Qt::ToolButtonIconOnly) {
                texts.push_back(button->text());
            }
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            texts.push_back(group->title());
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                texts.push_back(tabs->tabText(i));
            }
        } else if (auto* dock = qobject_cast<QDockWidget*>(w)) {
            texts.push_back(dock->windowTitle());
        } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
            if (header->model() == nullptr) {
                continue;
            }
            const int count = header->orientation() == Qt::Horizontal
                                  ? header->model()->columnCount()
                                  : header->model()->rowCount();
            for (int i = 0; i < count; ++i) {
                if (!header->isSectionHidden(i)) {
                    texts.push_back(
                        header->model()->headerData(i, header->orientation()).toString());
                }
            }
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            const QAbstractItemModel* model = view->model();
            auto* table = qobject_cast<QTableView*>(view);
            for (int r = 0; model != nullptr && r < model->rowCount(); ++r) {
                for (int c = 0; c < model->columnCount(); ++c) {
                    if (table == nullptr || (!table->isRowHidden(r) && !table->isColumnHidden(c) &&
                                             table->columnWidth(c) > 0)) {
                        texts.push_back(model->index(r, c).data().toString());
                    }
                }
            }
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i) {
                texts.push_back(combo->itemText(i));
            }
        }
    }
    return texts;
}

// Closes every window that shows, after looking at its texts once it runs.
class WindowCatcher : public QObject {
public:
    explicit WindowCatcher(const TableTexts& table) : m_table(table) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* w = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && w != nullptr && w->isWindow() &&
            qobject_cast<QMenu*>(w) == nullptr && w != m_frame) {
            const QPointer<QWidget> window(w);
            // Looked at once its own start-up has run, from its event loop.
            QMetaObject::invokeMethod(
                this,
                [this, window] {
                    if (!window || !window->isVisible()) {
                        return;
                    }
                    if (auto* files = qobject_cast<QFileDialog*>(window.data())) {
                        CheckFileTypes(*files, m_context);
                    } else if (!IsQtStandardDialog(window)) {
                        Check(*window, m_context);
                    }
                    ++m_windows;
                    if (auto* dialog = qobject_cast<QDialog*>(window.data())) {
                        PressButtons(*dialog);
                        if (window && window->isVisible()) {
                            dialog->reject();
                        }
                    } else {
                        window->close();
                    }
                },
                Qt::QueuedConnection);
        }
        return false;
    }
    void Check(QWidget& window, const std::string& context) {
        for (const QString& text : VisibleTexts(window)) {
            if (Shows(text)) {
                continue;
            }
            // A caption of parts ("Measure - printer - instrument"), each one
            // a table text or data.
            const QStringList parts = text.split(QStringLiteral(" - "));
            if (parts.size() > 1 &&
                std::all_of(parts.begin(), parts.end(), [this](const QString& part) {
                    return IsDataOrUnits(part) || m_table.Holds(part.toStdString());
                })) {
                continue;
            }
            m_untranslated.insert(context + " | " + window.windowTitle().toStdString() + " | " +
                                  text.toStdString());
        }
        // The marks of a grid's check and choice columns are words of the
        // language, even where a letter alone would pass as an ink's name.
        for (CEditListCtrl* grid : window.findChildren<CEditListCtrl*>()) {
            if (!grid->isVisibleTo(&window)) {
                continue;
            }
            for (int c = 0; c < grid->columnCount(); ++c) {
                const int kind = grid->KindOf(c);
                for (int r = 0; (kind == CEditListCtrl::kCheck || kind == CEditListCtrl::kChoice) &&
                                r < grid->rowCount();
                     ++r) {
                    const QString mark = QString::fromStdString(grid->Text(r, c));
                    if (!m_table.Holds(mark.toStdString()) || IsDataOrUnits(mark)) {
                        m_untranslated.insert(context + " | " + window.windowTitle().toStdString() +
                                              " | " + grid->Text(r, c));
                    }
                }
            }
        }
    }
    // The file types a file dialog offers are ours, whoever draws the dialog:
    // each one's name is a table text, its patterns ("(*.icc,*.icm)") data.
    void CheckFileTypes(const QFileDialog& files, const std::string& context) {
        static const QRegularExpression patterns(QStringLiteral(R"((\s*\(\*[^()]*\))+\s*$)"));
        for (QString type : files.nameFilters()) {
            type.remove(patterns);
            if (!Shows(type)) {
                m_untranslated.insert(context + " | file types | " + type.toStdString());
            }
        }
    }
    // The windows the buttons of a dialog open are looked at too, and theirs
    // in turn: every button but those that end the dialog, once for each kind
    // of dialog. What a button prints or writes stays in the walk's own
    // program folder.
    void PressButtons(QDialog& dialog) {
        if (IsQtStandardDialog(&dialog) || qobject_cast<QMessageBox*>(&dialog) != nullptr ||
            m_depth >= kButtonDepth ||
            !m_pressed
                 .insert(std::string(dialog.metaObject()->className()) + "#" +
                         dialog.objectName().toStdString())
                 .second) {
            return;
        }
        ++m_depth;
        const std::string outer = m_context;
        const QPointer<QDialog> guard(&dialog);
        std::vector<QPointer<QPushButton>> buttons;
        for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
            buttons.emplace_back(b);
        }
        for (const QPointer<QPushButton>& button : buttons) {
            if (!guard || !guard->isVisible()) {
                break;
            }
            if (!button || !button->isVisibleTo(guard) || !button->isEnabled() ||
                EndsTheDialog(*button)) {
                continue;
            }
            m_context = outer + " > " + Shown(button->text().toStdString());
            button->click();
            QApplication::processEvents();
        }
        m_context = outer;
        --m_depth;
    }
    // A table text, alone or with data ("02:53  上午 ").
    bool Shows(const QString& text) const {
        return text.trimmed().isEmpty() || IsDataOrUnits(text) ||
               m_table.Holds(text.toStdString()) || m_table.Holds(WithoutData(text).toStdString());
    }

    // OK, Cancel and their kin.
    static bool EndsTheDialog(const QPushButton& button) {
        if (auto* box = qobject_cast<QDialogButtonBox*>(button.parentWidget())) {
            const QDialogButtonBox::ButtonRole role =
                box->buttonRole(const_cast<QPushButton*>(&button));
            if (role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::RejectRole ||
                role == QDialogButtonBox::YesRole || role == QDialogButtonBox::NoRole) {
                return true;
            }
        }
        const QString name = button.objectName();
        const std::string text = Shown(button.text().toStdString());
        return name == QLatin1String("1") || name == QLatin1String("2") ||
               text == Shown(LoadString(IDS_OK)) || text == Shown(LoadString(IDS_CANCEL));
    }
    static constexpr int kButtonDepth = 3;

    const TableTexts& m_table;
    QWidget* m_frame = nullptr;
    std::string m_context;
    int m_depth = 0;
    std::set<std::string> m_pressed;
    int m_windows = 0;
    std::set<std::string> m_untranslated;
};

// Commands that end the program, leave it, print or reach other programs.
const std::set<unsigned> kNotWalked = {
    ID_APP_EXIT,       ID_KILL_PROCESS, 20003, ID_CALCULATOR, ID_HELP_INDEX, ID_HELP,
    ID_HELP_USING,     ID_CONTEXT_HELP, 57607, 57608,         20047,         20044,
    ID_FILE_MRU_FILE1, 57602,           32933, 32934,
};

class ChineseWalk : public ::testing::Test {
protected:
    void SetUp() override {
        // A program folder of the walk's own, as a first start makes it: the
        // build's program data, and the first settings as shipped, which
        // configure the reference printer, so the windows that need a printer
        // open too. Its production database was made in English and holds a
        // finished job.
        // Copies: the buttons the walk presses may write beside the program.
        for (const char* name :
             {"InkDefine.dat", "EDPar.txt", "profile", "plugins", "clr", "help"}) {
            fs::copy(fs::path(ORV_PROGRAM_DIR) / name, m_home.path() / name,
                     fs::copy_options::recursive);
        }
        const fs::path shipped =
            fs::path(ORV_TEST_FIXTURES) / ".." / ".." / "resources" / "settings";
        for (const char* name : {"Orvane.ini", "PrinterList.txt"}) {
            fs::copy_file(shipped / name, m_home.path() / name);
        }
        orv::SetProgramFolder(m_home.path());
        g_listedData = ListedData(m_home.path());
        m_profile = std::make_shared<CProfile>(m_home.path() / "Orvane.ini");
        {
            CProduceDB db(*m_profile, &m_sink, m_home.path());
            ASSERT_TRUE(db.m_connection.Execute(
                "INSERT INTO PrintRecord (StopReasonID, StartTime, EndTime, PrintFiles, "
                "PrintArea, PrintCopys) VALUES (1, '2024-03-01 10:00:00', "
                "'2024-03-01 10:30:00', 'job.pjf', 1.5, 1)"));
        }
        SetLanguage(Language::SimplifiedChinese);
        InstallStringTableTranslator();
        // The file dialogs the engines ask for, as on a screen.
        SetPrinterPrompts(&m_prompts);
        m_previousProfile = AppProfilePtr();
        SetAppProfile(m_profile);
        g_theApp = &m_app;
        orv::RegisterImageFileCodec();
        if (!CurrentColorManager().IsReady()) {
            CurrentColorManager().LoadSettings();
        }
        // As app/main.cpp wires the program.
        FillMenuTable(m_registry);
        const auto parent = [this]() -> QWidget* { return m_frame.get(); };
        RegisterAppCommands(m_registry, m_app, parent);
        RegisterPrintEngineUi(m_registry, parent);
        RegisterRipPrintUi(m_registry, parent, [] { return std::make_unique<CInkCalibration>(); });
        m_registry.SetOwnedCommand<RipPrinterSetCommand>(
            ID_OWNED_RIP_PRINTER_SET,
            [](QWidget* owner) { return RunPrinterSetDialog(owner) == IDOK; });
        RegisterLayerDocTemplate(m_app);
        RegisterLayerCommands(m_registry);
        RegisterFetchRepeatCommand(m_registry, parent);
        RegisterLayoutDocTemplate(m_app);
        RegisterLayoutCommands(m_registry, m_app, parent);
        InstallLayoutDialogs(m_registry, parent);
        InstallLayoutColorDialogs(m_registry, parent);
        RegisterColorUi(m_registry, parent);
        m_registry.SetOwnedCommand<ActiveLayoutCommand>(
            ID_OWNED_ACTIVE_LAYOUT, [](QWidget*) -> CLayoutModel* {
                return g_activeLayoutView != nullptr ? &g_activeLayoutView->Model() : nullptr;
            });
        m_registry.SetOwnedCommand<LayoutChangedCommand>(ID_OWNED_LAYOUT_CHANGED, [](QWidget*) {});
        RegisterColorCardUi(m_registry, parent);
        RegisterProduceDbUi(m_registry);
        m_registry.SetOwnedCommand<void(QWidget*)>(
            ID_OWNED_BLOCK_PARAMETER, [](QWidget* owner) { RunColorBlockParamDialog(owner); });
        orv::RegisterMeasureUi(m_registry, parent);
        m_registry.SetOwnedCommand<void(QWidget*)>(
            ID_OWNED_COLOR_SET, [](QWidget* owner) { RunColorSetDialog(owner); });
        RegisterPrinterUi(m_registry, parent);
        RegisterScannerCommands(m_registry, m_app, parent);
        RegisterFilmCatalog(m_registry, parent);

        m_frame = std::make_unique<CMainFrame>(m_registry, m_app);
        ASSERT_TRUE(m_frame->OnCreate([this] {
            CreateLayoutFrameWindows(*m_frame);
            m_ripBar =
                CreateRipFilePrintBar(*m_frame, [] { return std::make_unique<CInkCalibration>(); });
        }));
        for (const auto& t : m_app.Templates()) {
            t->SetFrameHost([this](CChildFrame* child) { m_frame->AddChildFrame(child); });
        }
        m_frame->resize(1200, 800);
        m_frame->show();
        m_catcher.m_frame = m_frame.get();
        qApp->installEventFilter(&m_catcher);
        QApplication::processEvents();
    }

    void TearDown() override {
        qApp->removeEventFilter(&m_catcher);
        for (const auto& t : m_app.Templates()) {
            for (const auto& doc : t->Documents()) {
                doc->SetModifiedFlag(false);
                if (auto* layout = dynamic_cast<CPrintInterfaceDoc*>(doc.get())) {
                    layout->Model().m_bModified = 0;
                }
            }
        }
        m_frame->MdiArea()->closeAllSubWindows();
        QApplication::processEvents();
        for (QMdiSubWindow* left : m_frame->MdiArea()->subWindowList()) {
            delete left;
        }
        // As the program does: the bar's threads end before the window goes.
        m_ripBar->StopThreads();
        m_frame.reset();
        orv::UnregisterMeasureUi(m_registry);
        UnregisterProduceDbUi(m_registry);
        UnregisterColorUi(m_registry);
        g_activeLayoutView = nullptr;
        g_theApp = nullptr;
        SetAppProfile(m_previousProfile);
        SetLanguage(Language::English);
        SetPrinterPrompts(nullptr);
        orv::SetProgramFolder({});
        g_listedData.clear();
    }

    // Runs every enabled command of the menus in use that is walked.
    void RunMenuCommands(const std::string& context) {
        const unsigned mask = MenuMaskOf(m_frame->MenuResource());
        std::set<unsigned> ran;
        for (const MenuItem& item : m_registry.MenuItems()) {
            if (item.id == 0 || !(item.menus & mask) || !(item.languages & kInSimplifiedChinese) ||
                kNotWalked.count(item.id) != 0 || !ran.insert(item.id).second) {
                continue;
            }
            m_frame->UpdateAllCommandUI();
            QAction* action = m_frame->Action(item.id);
            if (action == nullptr || !action->isEnabled()) {
                continue;
            }
            m_catcher.m_context = context + " " + std::to_string(item.id);
            m_frame->ExecuteCommand(item.id);
            QApplication::processEvents();
        }
        m_catcher.m_context = context + " frame";
        m_catcher.Check(*m_frame, m_catcher.m_context);
    }

    std::string Untranslated() const {
        std::string all;
        for (const std::string& line : m_catcher.m_untranslated) {
            all += line + "\n";
        }
        return all;
    }

    orv::test::TempDir m_home;
    TableTexts m_table{Language::SimplifiedChinese};
    WindowCatcher m_catcher{m_table};
    CQtPrinterPrompts m_prompts;
    orv::RecordingMessageSink m_sink;
    orv::ScopedMessageSink m_installSink{&m_sink};
    std::shared_ptr<CProfile> m_profile;
    std::shared_ptr<CProfile> m_previousProfile;
    CTumbexApp m_app{false};
    CCommandRegistry m_registry;
    CDialogRegistryScope m_dialogRegistry{&m_registry};
    std::unique_ptr<CMainFrame> m_frame;
    CRipFilePrintBar* m_ripBar = nullptr;
    orv::test::TempDir m_dir;
};

TEST_F(ChineseWalk, EveryWindowShowsTheSimplifiedChineseTable) {
    // The walk's own eye: an English label, column heading, cell or list
    // entry is seen, and so is a unit on its own; a table text, a file name,
    // a size, the printer's name and a mark are not.
    {
        QDialog probe(m_frame.get());
        probe.setWindowTitle(QString::fromUtf8("打印作业"));
        auto* english = new QLabel(QStringLiteral("Printer:"), &probe);
        auto* data = new QLabel(QStringLiteral("sample.rip 20.00cm*30.00cm RARAvododa"), &probe);
        english->move(0, 0);
        data->move(0, 20);
        auto* table = new QTableWidget(1, 2, &probe);
        table->setHorizontalHeaderLabels({QStringLiteral("Ink"), QString::fromUtf8("墨水")});
        table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("N")));
        table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("Used")));
        table->move(0, 40);
        auto* units = new QComboBox(&probe);
        units->addItems({QString::fromUtf8("厘米"), QStringLiteral("inch")});
        units->move(0, 160);
        // An ink named "Y" is data; the mark "N" of a check column is not.
        auto* grid = new CEditListCtrl(&probe);
        grid->m_strChecked = "Y";
        grid->m_strUnchecked = "N";
        grid->SetTypedCells(1, 2, {CEditListCtrl::kLeft, CEditListCtrl::kCheck}, {0, 0},
                            {"", "", "Y", "n"});
        grid->move(0, 200);
        // Not shown: the catcher would take it as a window of the program.
        m_catcher.Check(probe, "probe");
        // A file dialog's types: the names, not the patterns.
        QFileDialog files(&probe);
        files.setOption(QFileDialog::DontUseNativeDialog, true);
        files.setNameFilters({QStringLiteral("Color Data (*.clr)"),
                              QString::fromUtf8("所有文件 (*.*)"), QStringLiteral("(*.tif)")});
        m_catcher.CheckFileTypes(files, "probe");
    }
    ASSERT_EQ(Untranslated(),
              "probe | file types | Color Data\n"
              "probe | 打印作业 | Ink\nprobe | 打印作业 | N\nprobe | 打印作业 | Printer:\n"
              "probe | 打印作业 | Used\nprobe | 打印作业 | inch\n");
    m_catcher.m_untranslated.clear();

    RunMenuCommands("no document");

    // A picture open: the layer view's menus.
    const fs::path picture = m_dir.path() / "picture.bmp";
    QImage image(16, 16, QImage::Format_RGB888);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
    ASSERT_NE(m_app.OpenDocumentFile(picture.string()), nullptr);
    QApplication::processEvents();
    ASSERT_EQ(m_frame->MenuResource(), kMenuLayer);
    RunMenuCommands("picture");

    // A print job open: the print layout's menus and the RIP File Print panel.
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_FILE_NEW_JOB));
    QApplication::processEvents();
    ASSERT_EQ(m_frame->MenuResource(), kMenuLayout);
    RunMenuCommands("print job");
    for (QDockWidget* dock : m_frame->findChildren<QDockWidget*>()) {
        m_catcher.Check(*dock, "dock");
    }

    // The dialogs the print itself asks.
    {
        CPrintJobDlg printJob(nullptr, 1, m_frame.get());
        printJob.show();
        m_catcher.Check(printJob, "print");
    }
    {
        CAddJobDlg addJob(nullptr, 1, m_frame.get());
        addJob.show();
        m_catcher.Check(addJob, "add job");
    }
    QApplication::processEvents();
    EXPECT_GT(m_catcher.m_windows, 20);
    EXPECT_EQ(Untranslated(), "");
}

// The print layout's File menu keeps the sample measurement with the
// instrument commands, before the recent files and Exit.
TEST_F(ChineseWalk, SampleMeasurementStandsWithTheInstrumentCommands) {
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_FILE_NEW_JOB));
    QApplication::processEvents();
    ASSERT_EQ(m_frame->MenuResource(), kMenuLayout);
    QAction* sample = m_frame->Action(20184);
    ASSERT_NE(sample, nullptr);
    QMenu* file = nullptr;
    for (QAction* top : m_frame->menuBar()->actions()) {
        if (top->menu() != nullptr && top->menu()->actions().contains(sample)) {
            file = top->menu();
        }
    }
    ASSERT_NE(file, nullptr);
    const QList<QAction*> items = file->actions();
    const qsizetype at = items.indexOf(sample);
    ASSERT_GT(at, 0);
    EXPECT_EQ(items[at - 1], m_frame->Action(20043)) << "after ColorMeter Setup";
    EXPECT_LT(at, items.indexOf(m_frame->Action(ID_APP_EXIT)));
}

// Qt's own file and page set-up dialogs speak the interface's language too:
// the captions of their labels, buttons and group boxes hold no English word.
TEST_F(ChineseWalk, QtsOwnFileAndPageSetupDialogsSpeakTheLanguage) {
    const auto englishCaptions = [](QWidget& dialog) {
        std::vector<QString> captions{dialog.windowTitle()};
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            captions.push_back(label->text());
        }
        for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
            captions.push_back(button->text());
        }
        for (QGroupBox* box : dialog.findChildren<QGroupBox*>()) {
            captions.push_back(box->title());
        }
        static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
        std::string english;
        for (const QString& caption : captions) {
            if (caption.contains(word)) {
                english += caption.toStdString() + "\n";
            }
        }
        return english;
    };
    for (const Language language : {Language::SimplifiedChinese, Language::TraditionalChinese}) {
        SCOPED_TRACE(static_cast<int>(language));
        SetLanguage(language);
        QFileDialog files(m_frame.get(), QString(), QString::fromStdString(m_home.path().string()));
        files.setOption(QFileDialog::DontUseNativeDialog, true);
        EXPECT_EQ(englishCaptions(files), "");
        QPrinter printer;
        QPageSetupDialog page(&printer, m_frame.get());
        EXPECT_EQ(englishCaptions(page), "");
    }
}

// The status bar's panes and the standard buttons follow the language.
TEST_F(ChineseWalk, StatusBarAndStandardButtonsAreChinese) {
    m_frame->UpdateToolbarsAndPanes();
    m_catcher.Check(*m_frame->statusBar(), "status bar");
    EXPECT_EQ(Untranslated(), "");
    CPrintJobDlg printJob(nullptr, 1, m_frame.get());
    std::set<QString> buttons;
    for (QAbstractButton* b : printJob.findChildren<QAbstractButton*>()) {
        buttons.insert(b->text());
    }
    EXPECT_EQ(buttons.count(QString::fromUtf8("确定")), 1U);
    EXPECT_EQ(buttons.count(QString::fromUtf8("取消")), 1U);
}

// The first steps the help gives can be taken where the reader is: its
// first menu path answers with no document open, and every path it names
// there and under production management answers once a print job is open.
// Production management names the administrator's first password.
TEST_F(ChineseWalk, TheHelpsFirstStepsAreMenuCommandsThatAnswer) {
    const struct {
        Language language;
        const char* page;
    } pages[] = {{Language::English, "index.html"},
                 {Language::SimplifiedChinese, "index.zh_CN.html"},
                 {Language::TraditionalChinese, "index.zh_TW.html"}};
    // The action a path of shown menu texts reaches in the menus in use.
    const auto reach = [this](const std::vector<std::string>& path) -> QAction* {
        QList<QAction*> level = m_frame->menuBar()->actions();
        QAction* found = nullptr;
        for (const std::string& step : path) {
            found = nullptr;
            for (QAction* a : level) {
                if (Shown(a->text().toStdString()) == step) {
                    found = a;
                    break;
                }
            }
            if (found == nullptr) {
                return nullptr;
            }
            level = found->menu() != nullptr ? found->menu()->actions() : QList<QAction*>();
        }
        return found;
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        SetLanguage(p.language);
        std::ifstream in(orv::ProgramFolder() / "help" / p.page);
        ASSERT_TRUE(in) << p.page;
        std::stringstream text;
        text << in.rdbuf();
        const std::string html = text.str();
        // The paragraph of the id and the menu paths it names.
        const auto paragraphOf = [&html](const char* id) {
            const auto start = html.find("id=\"" + std::string(id) + "\"");
            return start == std::string::npos
                       ? std::string()
                       : html.substr(start, html.find("</p>", start) - start);
        };
        const auto pathsOf = [](const std::string& paragraph) {
            std::vector<std::vector<std::string>> paths;
            static const std::regex kbd("<kbd>([^<]*)</kbd>");
            for (auto it = std::sregex_iterator(paragraph.begin(), paragraph.end(), kbd);
                 it != std::sregex_iterator(); ++it) {
                std::vector<std::string> path;
                std::string rest = (*it)[1];
                for (std::size_t at; (at = rest.find(" &gt; ")) != std::string::npos;) {
                    path.push_back(rest.substr(0, at));
                    rest = rest.substr(at + 6);
                }
                path.push_back(rest);
                paths.push_back(path);
            }
            return paths;
        };
        std::vector<std::vector<std::string>> paths = pathsOf(paragraphOf("first-start"));
        ASSERT_FALSE(paths.empty());
        // Production management: where the administrator starts, with the
        // password a new database gives the administrator.
        const std::string production = paragraphOf("production");
        const std::vector<std::vector<std::string>> productionPaths = pathsOf(production);
        ASSERT_FALSE(productionPaths.empty());
        paths.insert(paths.end(), productionPaths.begin(), productionPaths.end());
        EXPECT_NE(production.find("<code>" + ProduceDbSettings::Read(CProfile()).adminPassword +
                                  "</code>"),
                  std::string::npos);
        m_frame->MdiArea()->closeAllSubWindows();
        QApplication::processEvents();
        m_frame->SetMenuResource(kMenuNoDocument);
        m_frame->UpdateAllCommandUI();
        QAction* first = reach(paths.front());
        ASSERT_NE(first, nullptr) << paths.front().back();
        EXPECT_TRUE(first->isEnabled()) << paths.front().back();
        ASSERT_TRUE(m_frame->ExecuteCommand(ID_FILE_NEW_JOB));
        QApplication::processEvents();
        m_frame->UpdateAllCommandUI();
        for (const auto& path : paths) {
            QAction* a = reach(path);
            ASSERT_NE(a, nullptr) << path.back();
            EXPECT_TRUE(a->isEnabled()) << path.back();
        }
    }
}

}  // namespace
