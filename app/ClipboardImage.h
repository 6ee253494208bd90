#pragma once
// The clipboard's picture in Qt's terms: the program's own bitmap type, a
// CTiledImage as a QImage that other programs take (PNG and the rest), any
// image Qt decodes as a picture of 1, 8 or 24 bits, and reading the
// clipboard's best offer into the application's clipboard picture.

#include <QImage>

#include "layerdoc/ClipboardDib.h"
#include "widgets/PictureImage.h"

class CTiledImage;
class CTumbexApp;
class QMimeData;

// The bitmap with its marker, as the program writes it.
inline constexpr char kClipboardDibType[] = "application/x-orvane-dib";

// 1-bit and indexed 8-bit images keep their depth and colours; anything else
// becomes 24 bits, transparent pixels laid over white. The mask selects all.
orv::ClipboardPicture QImageToPicture(const QImage& image);

// Reads our type, then "image/bmp", then any image Qt decodes, into the
// application's clipboard picture (kept when the bitmap is the program's
// own). False when nothing usable was offered (a refusal was shown where
// the bitmap's depth is unsupported); the old picture is then kept.
bool ReadClipboardPicture(const QMimeData* mime, CTumbexApp& app);
