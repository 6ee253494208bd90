#pragma once
// Drawing shared by the picker and the colour books: colours of the
// picker's forms on the screen, sunken frames, the side markers of a slider
// or page strip, and the measure button's faces and look.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRect>
#include <vector>

#include "color/ColorSetup.h"
#include "color/EyeOneLink.h"

class QPainter;
class QToolButton;

QColor ToQColor(const PickerBgr& bgr);
// width x height pixels B, G, R, rows top first.
QImage FromBgr(const std::vector<BYTE>& pixels, int width, int height);
void DrawSunkenFrame(QPainter& painter, const QRect& r);
// The two small triangles of a marker at height y, pointing at a column from
// left to right (tips 2 pixels left of it and at its right edge, bases 8
// pixels further out, 10 pixels high), drawn so that they show on any colour.
void DrawSideMarkers(QPainter& painter, int left, int right, int y);
// The measure button's faces: a lens, and its greyed form.
QIcon MeasureIcon(bool live);
void ApplyMeasureLook(QToolButton* button, const MeasureButtonLook& look);
