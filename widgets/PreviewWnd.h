#pragma once
// Two small windows that show pictures inside dialogs.
//
// CImagePreviewWnd shows a 24-bit picture fitted into its client area; while
// a RIP file prints, the rows above the printed row show inverted. Its
// picture is set on the GUI thread (SetImage); SetProgressRow may be called
// from any thread: the copies change under a lock and the window repaints
// through the event loop.
//
// CPictureWnd shows one raster image scaled to fit and centred on a grey
// background; it owns the image it is given.

#include <QWidget>
#include <memory>

#include "layerdoc/FilePreview.h"
#include "platform/WinTypes.h"

class CTiledImage;

class CImagePreviewWnd : public QWidget {
    Q_OBJECT
public:
    explicit CImagePreviewWnd(QWidget* parent = nullptr);
    ~CImagePreviewWnd() override;

    // pixels: width x height pixels of blue, green, red, rows top first,
    // packed; null clears the window. The window keeps a copy.
    void SetImage(const BYTE* pixels, int width, int height, bool progress);
    // The rows above row show inverted (clamped to the picture). Any thread.
    void SetProgressRow(int row);

    const orv::CPreviewCopies& Copies() const { return m_copies; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    orv::CPreviewCopies m_copies;
};

class CPictureWnd : public QWidget {
    Q_OBJECT
public:
    explicit CPictureWnd(QWidget* parent = nullptr);
    ~CPictureWnd() override;

    // The window takes the image (null: none) and repaints.
    void SetImage(std::unique_ptr<CTiledImage> image);
    CTiledImage* Image() const { return m_pImage.get(); }

    std::unique_ptr<CTiledImage> m_pImage;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A 24-bit picture (blue, green, red, rows top first, packed) as a QImage.
class QImage;
QImage ToQImage(const orv::PreviewPicture& picture);
