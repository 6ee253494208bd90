#pragma once
// What the colour-card commands do apart from their windows: Import
// ColorCard turns card files into pages of the active print layout, and the
// layer view's test-card command paints the card over the active layer.

#include <string>
#include <vector>

class CLayoutModel;
class ILayerView;

// Generates the pages of each file (one generator for them all, so options
// carry from file to file) and, with a layout, adds every page as a block
// and groups the pages of each card. A failure ends the import and, unless
// it is the user's break, is reported naming the card file. Returns the
// pages generated.
std::vector<std::string> ImportColorCards(const std::vector<std::string>& files,
                                          CLayoutModel* layout);

// Paints the test card over the view's active layer; nothing without a
// document, an active layer or a view mode. True when it painted.
bool RunTestCardCommand(ILayerView* view);
