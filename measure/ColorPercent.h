#pragma once
// The colour-percentage list of an 8-bit image: which share of the area each
// palette colour takes, or the share that is not white in a grey image.

#include <string>
#include <vector>

class CTiledImage;

namespace orv {

class Context;

// The list lines for the image (string 3 formats them); empty for no image,
// another bit depth or a colour-range kind other than 1 (indexed) or 2
// (grey). Throws std::bad_alloc when the row buffer cannot be had.
std::vector<std::string> ColorPercentOf(const CTiledImage* image, const std::string& format);

// The format of a line in the context's language.
std::string ColorPercentFormat(const Context& ctx);

}  // namespace orv
