#include "app/ShellDialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <filesystem>

#include "app/App.h"
#include "platform/Strings.h"
#include "widgets/AppStrings.h"

namespace {

QString Tr(int id) {
    return QString::fromStdString(LoadString(id));
}

CSplashWnd* g_splashWnd = nullptr;
bool g_splashEnabled = false;

}  // namespace

// ---- About ----------------------------------------------------------------------------

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Tr(IDS_ABOUT_CAPTION));
    auto* icon = new QLabel(this);
    icon->setPixmap(
        CSplashWnd::Picture().scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    std::error_code ec;
    m_text->setPlainText(QString::fromStdString(AboutText(std::filesystem::current_path(ec))));
    m_text->setMinimumSize(520, 180);
    auto* ok = new QPushButton(Tr(IDS_OK), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(m_text);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

// ---- splash -----------------------------------------------------------------------------

QPixmap CSplashWnd::Picture() {
    QPixmap pixmap(420, 240);
    QPainter p(&pixmap);
    QLinearGradient sky(0, 0, 420, 240);
    sky.setColorAt(0, QColor(0, 90, 160));
    sky.setColorAt(1, QColor(0, 160, 170));
    p.fillRect(pixmap.rect(), sky);
    // Three ink drops: the dots the program prints.
    const QColor inks[] = {QColor(0, 174, 239), QColor(236, 0, 140), QColor(255, 242, 0)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(inks[i]);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(60 + i * 44, 80), 18, 18);
    }
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPointSize(28);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 110, 420, 60), Qt::AlignCenter, Tr(IDS_WINDOW_TITLE));
    f.setPointSize(10);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(0, 170, 420, 30), Qt::AlignCenter, Tr(IDS_SPLASH_LINE));
    return pixmap;
}

CSplashWnd::CSplashWnd(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_picture(Picture()) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(m_picture.size());
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [] { HideSplashScreen(); });
    m_timer.start(15250);
}

CSplashWnd::~CSplashWnd() {
    if (g_splashWnd == this) {
        g_splashWnd = nullptr;
    }
}

void CSplashWnd::EnableSplashScreen(bool enable) {
    g_splashEnabled = enable;
}

CSplashWnd* CSplashWnd::Current() {
    return g_splashWnd;
}

void CSplashWnd::ShowSplashScreen(QWidget* parent) {
    if (!g_splashEnabled || g_splashWnd) {
        return;
    }
    g_splashWnd = new CSplashWnd(parent);
    const QRect area =
        parent && parent->isVisible()
            ? parent->frameGeometry()
            : (QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry()
                                             : QRect(0, 0, 800, 600));
    g_splashWnd->move(area.center() - g_splashWnd->rect().center());
    g_splashWnd->show();
    g_splashWnd->repaint();
}

namespace {

// The key that hid the picture while it is held: keys pressed with it (the
// O of Ctrl+O, the F of Alt+F) and its own repeats belong to it and are
// taken too, so that no shortcut or menu acts on the key meant for the
// picture.
struct HeldKey {
    int key = 0;
    Qt::KeyboardModifiers modifier = Qt::NoModifier;
};
HeldKey g_heldKey;

Qt::KeyboardModifiers ModifierOf(int key) {
    switch (key) {
        case Qt::Key_Shift:
            return Qt::ShiftModifier;
        case Qt::Key_Control:
            return Qt::ControlModifier;
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
            return Qt::AltModifier;
        case Qt::Key_Meta:
            return Qt::MetaModifier;
        default:
            return Qt::NoModifier;
    }
}

// Whether the input goes to a box or dialog of its own, which takes it: a
// modal one takes every input, one that does not hold the program up (a
// print's failure shown while the picture is up) what is aimed at it.
bool ForABox(QObject* target) {
    if (QApplication::activeModalWidget() != nullptr) {
        return true;
    }
    QWidget* window = nullptr;
    if (auto* widget = qobject_cast<QWidget*>(target)) {
        window = widget->window();
    } else if (auto* handle = qobject_cast<QWindow*>(target)) {
        // The window system's event reaches the window before its widget.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->windowHandle() == handle) {
                window = top;
                break;
            }
        }
    }
    return qobject_cast<QDialog*>(window) != nullptr;
}

// Whether a key event belongs to the key that hid the picture.
bool TakenWithHeldKey(const QKeyEvent& key) {
    if (g_heldKey.key == 0) {
        return false;
    }
    if ((key.key() == g_heldKey.key && key.isAutoRepeat()) ||
        (g_heldKey.modifier != Qt::NoModifier && (key.modifiers() & g_heldKey.modifier) != 0)) {
        return true;
    }
    // A key without it: it was let go out of our sight.
    g_heldKey = {};
    return false;
}

}  // namespace

bool CSplashWnd::PreTranslateAppMessage(QObject* target, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            auto& key = static_cast<QKeyEvent&>(*event);
            if (!g_splashWnd) {
                if (!TakenWithHeldKey(key)) {
                    return false;
                }
                // Claiming the override keeps a shortcut from acting on it.
                event->accept();
                return true;
            }
            if (ForABox(target)) {
                // A box shown over the picture (a command line's print that
                // failed) takes its own keys.
                HideSplashScreen();
                return false;
            }
            // Shortcuts are matched before the key press is delivered; the
            // override claimed, the press follows and hides the picture.
            if (event->type() == QEvent::KeyPress) {
                HideSplashScreen();
                g_heldKey = {key.key(), ModifierOf(key.key())};
            }
            event->accept();
            return true;
        }
        case QEvent::KeyRelease:
            if (g_heldKey.key != 0 && static_cast<QKeyEvent*>(event)->key() == g_heldKey.key &&
                !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
                g_heldKey = {};
            }
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::NonClientAreaMouseButtonPress:
            if (!g_splashWnd) {
                return false;
            }
            HideSplashScreen();
            // A box shown over the picture takes its own clicks: the first
            // click on its OK closes it.
            return !ForABox(target);
        default:
            return false;
    }
}

void CSplashWnd::HideSplashScreen() {
    if (CSplashWnd* s = g_splashWnd) {
        g_splashWnd = nullptr;
        s->close();
        if (QWidget* main = s->parentWidget()) {
            main->update();
        }
    }
}

void CSplashWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, m_picture);
}
