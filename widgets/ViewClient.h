#pragma once
// What the document views share in their client: a scroll area that only
// hands painting and input to its view, and the text of ruler labels.

#include <string>

class QAbstractScrollArea;
class QPainter;

// No frame and no focus of its own, scroll bars always shown, an opaque
// viewport that tracks the mouse.
void ConfigureViewClientArea(QAbstractScrollArea& area);

// Text with its top-left corner at (x, y) in the painter's font; a vertical
// ruler's label stands one character a line.
void DrawRulerText(QPainter& painter, int x, int y, const std::string& text, bool vertical);
