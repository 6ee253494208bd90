#pragma once
// A layout block as the mapped-colour list and the mapping preview read it:
// its source raster, its mapped colours, and which part of its picture it
// prints (the same reference extent the print engine crops with).

#include <optional>

#include "color/MappingColors.h"

class CLayoutModel;
struct PrintBlock;

// Nullopt for no block.
std::optional<MappingBlock> MappingBlockOf(const CLayoutModel& model, const PrintBlock* block);
