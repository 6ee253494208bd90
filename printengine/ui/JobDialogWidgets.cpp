/*
 * Fills and checks the production fields of a job dialog and builds its framed preview. The dialog
 * calls Fill while it is set up and Check on OK, both with its own database connection; without
 * one, Fill only disables the fields.
 */
#include "printengine/ui/JobDialogWidgets.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>

#include "platform/Context.h"
#include "platform/Messages.h"
#include "widgets/PreviewWnd.h"

void ProductionBoxes::Fill(CAdoConnection* connection) const {
    if (!connection) {
        SetEnabled(false);
        return;
    }
    const orv::ProductionLists lists =
        orv::LoadProductionLists(*connection, *orv::Context::Default().Profile());
    const auto fill = [](QComboBox* combo, const std::vector<std::string>& items, int index) {
        for (const auto& item : items) {
            combo->addItem(QString::fromStdString(item));
        }
        // Qt selects the first item added to an empty box by itself, so the wanted index is set
        // after the items are in.
        combo->setCurrentIndex(index);
    };
    fill(operatorBox, lists.operators, lists.operatorIndex);
    fill(material, lists.materials, lists.materialIndex);
    fill(printNumber, lists.printNumbers, lists.printNumberIndex);
    // Told last, so whatever lists were read are already in the boxes.
    if (lists.failedId != 0) {
        orv::Context::Default().ShowMessage(orv::Context::Default().LoadString(lists.failedId),
                                            MB_OK | MB_ICONWARNING);
    }
}

void ProductionBoxes::SetEnabled(bool on) const {
    operatorBox->setEnabled(on);
    password->setEnabled(on);
    material->setEnabled(on);
    printNumber->setEnabled(on);
}

// Returns 0 when the choice is accepted, otherwise the string id of the refusal, which has already
// been shown; callers only need to stop.
int ProductionBoxes::Check(CAdoConnection& connection, orv::ProductionIds& ids) const {
    orv::ProductionChoice choice;
    choice.operatorName = operatorBox->currentText().toStdString();
    choice.password = password->text().toStdString();
    choice.materialName = material->currentText().toStdString();
    choice.printNumber = printNumber->currentText().toStdString();
    auto& context = orv::Context::Default();
    const int refused = orv::CheckProductionChoice(connection, *context.Profile(), choice, ids);
    if (refused != 0) {
        context.ShowMessage(context.LoadString(refused), MB_OK | MB_ICONWARNING);
    }
    return refused;
}

InsetPreview MakeInsetPreview(QWidget* parent, const char* frameId, int side) {
    constexpr int kInset = 4;
    InsetPreview preview;
    preview.frame = new QFrame(parent);
    preview.frame->setObjectName(frameId);
    preview.frame->setFixedSize(side, side);
    preview.frame->setFrameShape(QFrame::Box);
    preview.window = new CImagePreviewWnd(preview.frame);
    // With a side of 148 the preview is 140 square, 4 pixels in from each edge of the frame, which
    // owns it.
    preview.window->setGeometry(kInset, kInset, side - 2 * kInset, side - 2 * kInset);
    return preview;
}
