#pragma once
// A picture of the program (1, 8 or 24 bits) as a QImage: shown in a dialog,
// or put on the clipboard for other programs.

#include <QImage>

class CTiledImage;

// 24 bits become RGB32; 1 and 8 bits stay indexed with the picture's colours.
QImage PictureToQImage(const CTiledImage& picture);
