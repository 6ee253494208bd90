#pragma once
// The shell's small dialogs: New Picture, Grid parameter, OverWrite File Info,
// Memory and cache setup.

#include <QDialog>
#include <QWidget>
#include <functional>
#include <string>

#include "widgets/Formatters.h"
#include "widgets/GridSettings.h"

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QLabel;

// OK and Cancel in the interface language; Cancel rejects the dialog.
QDialogButtonBox* OkCancel(QDialog* dlg);

// Shows the range message of a field and gives it the focus; false when outside.
bool CheckIntRange(QWidget* parent, QLineEdit* field, int low, int high, int& value);

class CNewPictureDlg : public QDialog {
    Q_OBJECT
public:
    explicit CNewPictureDlg(QWidget* parent = nullptr);
    ~CNewPictureDlg() override;
    int DoModal();

    // Reads the fields and converts the sizes to pixels (also on focus loss).
    void ConvertToPixels();
    // A unit box changed: the size's text in its new unit.
    void ShowInUnit(bool width);
    // OK: convert, check the ranges, close; false when the dialog stays open.
    bool OnOK();

    int m_nBitCount = 8;
    int m_nResolution = 300;
    int m_nHeightPixels = 1000;
    int m_nWidthPixels = 1000;

    QComboBox* m_heightUnit;
    QComboBox* m_widthUnit;
    QLineEdit* m_bitCount;
    QLineEdit* m_resolution;
    QLineEdit* m_width;
    QLineEdit* m_height;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool ReadResolution(int& r) const;
};

// Each change applies at once through the callback (grid settings, profile, repaint).
class CGridParamDlg : public QDialog {
    Q_OBJECT
public:
    CGridParamDlg(GridSettings& settings, std::function<void()> repaint, QWidget* parent = nullptr);

    void OnStyleChanged(int index);
    void OnUnitChanged(int index);
    void OnDistanceEdited(const QString& text);
    void OnSmallEdited(const QString& text);
    void SetColour(int colorRef);

    QComboBox* m_style;
    QComboBox* m_unit;
    QLineEdit* m_distance;
    QLineEdit* m_small;
    QWidget* m_swatch;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    GridSettings& m_settings;
    std::function<void()> m_repaint;
};

// Remembers the grid, runs the dialog and writes or restores the profile keys.
int RunGridParameter(GridSettings& settings, const std::function<void()>& repaint, QWidget* parent,
                     const std::function<int(CGridParamDlg&)>& run = {});
void WriteGridSettings(const GridSettings& settings);

class COverwriteDlg : public QDialog {
    Q_OBJECT
public:
    explicit COverwriteDlg(QWidget* parent = nullptr);
    void SetFileName(const std::string& name);
    int DoModal();
    // 0 No (also when closed), 1 No to All, 2 Yes, 3 Yes to All.
    int m_nResult = 0;
    void Answer(int result);
    QLabel* m_message;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::string m_fileName;
};

class CMemorySetupDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMemorySetupDlg(QWidget* parent = nullptr);
    ~CMemorySetupDlg() override;
    int DoModal();

    void OnFreeMemoryKillFocus();
    void OnSystemUseKillFocus();
    bool OnOK();

    std::string m_strScratch;
    unsigned m_nFreeMemory = 0;  // MB; preset by the caller
    unsigned m_nSystemUse = 0;
    unsigned m_nPhysical = 0;
    unsigned m_nGreyLevels = 256;

    QComboBox* m_scratch;
    QLineEdit* m_free;
    QLineEdit* m_systemUse;
    QLineEdit* m_physical;
    QLineEdit* m_grey;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowFields();
    void ReadFields();
};
