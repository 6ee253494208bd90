#pragma once
// The layout image of a new or opened job: its resolution and size, chosen
// from the media width so that the job fits the screen.

struct JobGeometry {
    int resolution;
    int width;
    int height;
};
JobGeometry ComputeJobGeometry(double mediaWidthCm, int screenWidth);
