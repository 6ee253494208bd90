#pragma once
// The shell's own windows: the About box and the start-up splash.

#include <QDialog>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

class QPlainTextEdit;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    QPlainTextEdit* m_text;
};

// The start-up picture over the main frame until a key, a click or 15.25 s.
class CSplashWnd : public QWidget {
    Q_OBJECT
public:
    static void EnableSplashScreen(bool enable);
    static void ShowSplashScreen(QWidget* parent);
    // Hides the picture on a key or a click, which it takes unless a box or
    // dialog is up to take it (modal, or the key or click aimed at it): no
    // shortcut or menu acts on that key, nor on the keys pressed while it is
    // held (the O of Ctrl+O).
    static bool PreTranslateAppMessage(QObject* target, QEvent* event);
    static void HideSplashScreen();
    static CSplashWnd* Current();
    // The picture (drawn by the program; no file).
    static QPixmap Picture();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    explicit CSplashWnd(QWidget* parent);
    ~CSplashWnd() override;
    QPixmap m_picture;
    QTimer m_timer;
};
