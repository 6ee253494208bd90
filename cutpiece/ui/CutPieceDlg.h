#pragma once
// 裁片打印, the cut-piece dialog: a thin shell over CCutPieceModel that moves
// values between its controls and the model, shows the processing mode's
// controls, runs the 300 ms outline timer and paints the picture frame.

#include <QDialog>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "cutpiece/CutPieceModel.h"
#include "cutpiece/CutPieceOwner.h"

class CCutPieceView;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CCutPieceDlg : public QDialog {
    Q_OBJECT
public:
    CCutPieceDlg(orv::Context& context, orv::cutpiece::ICutPieceOwner& owner,
                 QWidget* parent = nullptr);
    ~CCutPieceDlg() override;

    CCutPieceModel& Model() { return *m_model; }
    // The set-up: the printer resolution, the stored grid, the processing
    // mode and the camera; starts the timer when the camera library started.
    void OnInitDialog(const orv::cutpiece::CutPieceCameraFactory& camera);

    // UpdateData: false (with the range message) when the grid size is outside 10 .. 100.
    bool TakeData();
    void PutData();

    void OnProcessingMode();
    void OnCapture(bool shift);
    void OnShowRipImage();
    void OnAutoRecognise();
    void OnResetWand();
    void OnOK();
    void OnPause();
    void OnTimer();

    // The control of a resource id, or null.
    QWidget* Control(int id) const;
    template <class T>
    T* ControlAs(int id) const {
        return qobject_cast<T*>(Control(id));
    }
    CCutPieceView* View() const { return m_view; }
    bool TimerRunning() const { return m_timer.isActive(); }

    // Asks for the picture that stands in for a shot; the file dialog by default.
    std::function<std::optional<std::filesystem::path>()> m_choosePicture;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Build();
    // Shows the processing mode's controls and the RIP view mode on its button.
    void OnProcessingModeShown();
    QPushButton* PushRadio(int id, int text);
    void Register(int id, QWidget* widget);
    void AfterModel();
    bool StepEdit(QLineEdit* edit, int delta, QPoint mouse);
    std::optional<std::filesystem::path> ChoosePictureFile();

    orv::Context& m_context;
    std::unique_ptr<CCutPieceModel> m_model;
    CCutPieceView* m_view = nullptr;
    std::map<int, QWidget*> m_controls;
    QTimer m_timer;
    Qt::KeyboardModifiers m_shootModifiers;
    bool m_bSettingUp = false;
};

namespace orv::cutpiece {

// Runs the dialog modally over the RIP file's preview until the operator
// closes it; masks and queue commands go to the hand-over's owner.
void RunCutPieceDialog(CutPieceHandOver& handOver);

}  // namespace orv::cutpiece
