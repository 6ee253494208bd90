#pragma once
// The measured colour data of the reference printer plug-in's four inks
// (C, M, Y, K), as a ".clr" file holds them: five steps each from paper
// white to the full ink. Printing through the process's ink calibration needs
// such a file for the printer named "RARAvododa".

#include <cstdio>
#include <string>

namespace orv::test {

inline std::string ReferencePrinterColourData() {
    struct Ink {
        const char* name;
        double L, a, b, dmax;
    };
    const Ink inks[] = {{"C", 55, -40, -50, 1.3},
                        {"M", 45, 75, -10, 1.4},
                        {"Y", 85, -5, 90, 1.0},
                        {"K", 20, 0, 0, 1.5}};
    std::string s = "Ver2\nRARAvododa 4\nErrorDiffusion\n";
    for (const Ink& ink : inks) {
        s += std::string(ink.name) + " y n\n";
    }
    s += "95.000000 0 0\n";
    char line[160];
    for (const Ink& ink : inks) {
        std::snprintf(line, sizeof line, "5\n%f\n", ink.dmax);
        s += line;
        for (int k = 1; k <= 5; ++k) {
            const double f = k / 5.0;
            std::snprintf(line, sizeof line, "%f %f %f %f %f\n", f, ink.dmax * f,
                          95 + (ink.L - 95) * f, ink.a * f, ink.b * f);
            s += line;
        }
    }
    return s;
}

}  // namespace orv::test
