#pragma once
// Pieces the job dialogs share: a RIP file's preview as a picture, and the
// production boxes (operator, password, material, print number) filled from
// and checked against the production database.

#include <QPixmap>
#include <cstdint>
#include <vector>

#include "printengine/JobDialogValues.h"

class CAdoConnection;
class QComboBox;
class QLineEdit;

// The blue-green-red preview scaled into the size; a null picture when the
// preview is smaller than its dimensions say.
QPixmap RipPreviewPixmap(const std::vector<std::uint8_t>& preview, int width, int height,
                         QSize size);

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
