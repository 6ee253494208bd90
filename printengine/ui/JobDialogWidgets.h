#pragma once
// Pieces the job dialogs share: the production boxes (operator, password,
// material, print number) filled from and checked against the production
// database.

#include "printengine/JobDialogValues.h"

class CAdoConnection;
class QComboBox;
class QLineEdit;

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
