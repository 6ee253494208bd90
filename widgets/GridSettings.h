#pragma once
// The layer view's grid as View > Grid Parameter sets it and the profile keeps it.

struct GridSettings {
    int color = 0;
    int lineStyle = 0;
    double distance = 1.0;
    int unit = 0;
    int small = 1;
};
