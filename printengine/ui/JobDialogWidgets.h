#pragma once
// Pieces the job dialogs share: the production boxes (operator, password,
// material, print number) filled from and checked against the production
// database, and the framed preview of a RIP file's picture.

#include "printengine/JobDialogValues.h"

class CAdoConnection;
class CImagePreviewWnd;
class QComboBox;
class QFrame;
class QLineEdit;
class QWidget;

struct ProductionBoxes {
    QComboBox* operatorBox = nullptr;
    QLineEdit* password = nullptr;
    QComboBox* material = nullptr;
    QComboBox* printNumber = nullptr;

    // Fills the lists (a table that cannot be read is reported); without a
    // connection the four are disabled.
    void Fill(CAdoConnection* connection) const;
    void SetEnabled(bool on) const;
    // 0 when the operator's password matches (ids set, choices remembered);
    // else the message was shown and its id returned.
    int Check(CAdoConnection& connection, orv::ProductionIds& ids) const;
};

// A square frame with the preview window inset 4 pixels in it; the window
// keeps its size and fits each picture into it when the picture is set.
struct InsetPreview {
    QFrame* frame = nullptr;
    CImagePreviewWnd* window = nullptr;
};
InsetPreview MakeInsetPreview(QWidget* parent, const char* frameId, int side);
