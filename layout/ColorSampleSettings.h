#pragma once
// The colour sample printed beside a block: what the colour-sample dialogs
// show and keep in the profile, and what the layout gives the block's colour
// bar. Sizes in centimetres (the block keeps whole millimetres).

struct ColorSampleSettings {
    bool print = false;
    double patchWidth = 3.0;
    double patchHeight = 3.0;
    double fontSize = 0.6;
    double patchSpace = 0.2;  // between two patches
    double labelSpace = 0.2;  // between a patch and its label
    double distance = 5.0;    // from the image
    int side = 1;             // 0 up, 1 down, 2 left, 3 right
};
