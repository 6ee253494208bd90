#pragma once
// Dialog 234 "Color Percentage": the share of the image area each colour of
// an 8-bit layer takes, one sorted line per colour.

#include <QDialog>

class CTiledImage;
class QListWidget;

namespace orv {

class CColorPercentDlg : public QDialog {
    Q_OBJECT
public:
    explicit CColorPercentDlg(const CTiledImage* image, QWidget* parent = nullptr);
    QListWidget* List() const { return m_list; }

private:
    QListWidget* m_list;
};

}  // namespace orv
