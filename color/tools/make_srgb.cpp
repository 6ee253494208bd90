// Writes the library's sRGB profile to each path given: the built-in monitor
// and input RGB profiles of the program folder.
#include <lcms2.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s profile-path...\n", argv[0]);
        return 2;
    }
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (srgb == nullptr) {
        std::fprintf(stderr, "cannot create the sRGB profile\n");
        return 1;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        if (!cmsSaveProfileToFile(srgb, argv[i])) {
            std::fprintf(stderr, "cannot write %s\n", argv[i]);
            status = 1;
        }
    }
    cmsCloseProfile(srgb);
    return status;
}
