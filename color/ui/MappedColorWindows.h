#pragma once
// The two windows of the MappingColor dialog: the list of mapped colours
// (source swatch and value, mapped swatch with its inks, tolerance) over the
// working list g_mappedColors, and the preview of the block's image, where a
// click adds the colour under it. Shells over color/MappingColors.

#include <QAbstractTableModel>
#include <QImage>
#include <QTableView>
#include <QWidget>
#include <atomic>
#include <functional>

#include "color/MappingColors.h"
#include "platform/WinTypes.h"

// The rows of the working list; rebuilt by a reset when the list changes.
class CMappedColorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Reset();

    int m_nImageMode = 3;     // 3: RGB sources, else CMYK
    bool m_bPercent = false;  // ink values in percent (InkValue(100%))
};

class CMappedColorListCtrl : public QTableView {
    Q_OBJECT
public:
    explicit CMappedColorListCtrl(QWidget* parent = nullptr);
    ~CMappedColorListCtrl() override;

    // A copy of the selected block's list.
    void LoadFromView();
    // Adds a colour of the image (mode 3: R, G, B; else C, M, Y, K); 0 when
    // it is already mapped (after the message).
    int AddColor(const BYTE* colour, int mode);
    // The rows again, after the list changed elsewhere (Edit, Delete).
    void Refresh();
    void SetImageMode(int mode);
    void SetPercent(bool percent);

    CMappedColorModel m_model;
    // Menu 468's commands (20192 Edit, 20193 Delete) go to the owner.
    std::function<void(unsigned id)> m_onCommand;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int RowAt(QPoint point) const;
};

class CMappingColorPreview : public QWidget {
    Q_OBJECT
public:
    explicit CMappingColorPreview(QWidget* parent = nullptr);
    void SetImage(QImage image);
    // The highlight the blink loop sets (from any thread).
    void SetHighlight(bool on, int red, int green, int blue);
    // Image coordinates under a client point; false while nothing is fitted.
    bool ClientToImage(QPoint point, int& x, int& y) const;

    CMappedColorListCtrl* m_pList = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage m_image;
    // The shown part of m_image fitted to the window, and the fit it was made for.
    QImage m_fitted;
    MappingPreviewGeometry m_fittedGeometry;
    std::atomic<bool> m_bHighlight{false};
    std::atomic<int> m_nHighlight{0};  // 0x00RRGGBB
};
