#pragma once
// Color Books: chooses a catalogue colour from one of the built-in books. A
// page of named colour bands, a strip of every page, the chosen colour over
// the one asked for, its values, typed catalogue numbers and a way to the
// picker. A shell over CColorBooksModel.

#include <QDialog>
#include <QTimer>
#include <QWidget>

#include "color/ColorBooksModel.h"
#include "color/EyeOneLink.h"

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class CColorBooksDlg;
class CPickColorDlg;
class CPickerSwatch;

// The colour list (1032): the bands of the page shown and the selection frame.
class CBookColorList : public QWidget {
    Q_OBJECT
public:
    explicit CBookColorList(CColorBooksDlg& dialog);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    CColorBooksDlg& m_dialog;
};

// The page strip (1033): every page's middle colour and the page marker.
class CBookPageStrip : public QWidget {
    Q_OBJECT
public:
    explicit CBookPageStrip(CColorBooksDlg& dialog);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    CColorBooksDlg& m_dialog;
};

class CColorBooksDlg : public QDialog {
    Q_OBJECT
public:
    explicit CColorBooksDlg(QWidget* parent = nullptr);
    ~CColorBooksDlg() override;

    // IDOK or IDCANCEL.
    int DoModal();

    void OnBookChange(int index);
    void OnPick();
    void OnMeasure();
    void OnTimer();
    void Refresh();

    CColorBooksModel m_model;
    // The picker that opened this dialog (the colour goes back to it).
    CPickColorDlg* m_pParentPickerDlg = nullptr;
    QComboBox* m_book;
    CBookColorList* m_list;
    CBookPageStrip* m_strip;
    QToolButton* m_pageUp;
    QToolButton* m_pageDown;
    CPickerSwatch* m_swatch;
    std::array<QLabel*, 4> m_data{};
    QLabel* m_name;
    QLabel* m_typed;
    QPushButton* m_pick;
    QToolButton* m_measure;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QTimer m_timer;       // 1001, every second
    QTimer m_typedTimer;  // 1234, 1.5 s after the last typed character
    CEyeOneMeasureButton m_measureButton;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool m_bPainted = false;
};

// Opens the books on a colour in a layout (1 to 5 as PickColor, 6 a
// colour-name string as std::string) and on OK writes the chosen colour in
// the output layout. IDOK or IDCANCEL.
int OpenColorBooks(const void* colourIn, int inLayout, void* colourOut, int outLayout);
