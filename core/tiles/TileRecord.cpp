// The tile record's own rule, which the memory manager uses when it codes a
// tile: the bits per pixel of the image that owns the tile.
#include "core/tiles/TileRecord.h"

#include "core/tiles/TiledImage.h"

int TileBits(const TileRecord& tile) {
    return tile.pOwner != nullptr ? tile.pOwner->m_nBits : 8;
}
