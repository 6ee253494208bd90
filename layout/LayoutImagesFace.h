#pragma once
// The layout's images face: the pictures a block shows. A block's image is
// turned and mirrored as the block is, shared with the other blocks of its
// file where they show it alike and copied where one block changes it; a
// colour-combined block composes its image from its separations.

#include "layout/PrintBlock.h"

class CTiledImage;

class ILayoutImages {
public:
    virtual ~ILayoutImages() = default;

    // ---- Turned, mirrored and shared images ----------------------------------------
    virtual ImageRef RotateImage90(const PrintBlock& b,
                                   const CTiledImage* source = nullptr) const = 0;
    virtual ImageRef RotateImage180(const PrintBlock& b,
                                    const CTiledImage* source = nullptr) const = 0;
    virtual ImageRef RotateImage270(const PrintBlock& b,
                                    const CTiledImage* source = nullptr) const = 0;
    virtual void CopyBlockImage(const CTiledImage& source, CTiledImage& target) const = 0;
    virtual int FreeDerivedImage(PrintBlock& b) = 0;
    virtual int ReleaseSourceImage(PrintBlock& b, bool copyRaster) = 0;
    virtual int ShareSourceImage(PrintBlock& b) = 0;
    virtual int ApplyBlockRotation(PrintBlock& b) = 0;
    virtual int RotateBlockImage(PrintBlock& b, int angle) = 0;
    virtual void ApplyMirror() = 0;

    // ---- Colour-combined blocks of separations -------------------------------------
    // m_pCombineImages: the block's first separation, then one image per
    // further item, loaded from the file the item names (a load failure is
    // thrown as the loader throws it).
    virtual void LoadCombineImages(PrintBlock& b) = 0;
    // The composite, mirrored and turned like the block, becomes m_pImage.
    virtual void CloneRotatedImage(PrintBlock& b) = 0;
    virtual void UpdateBlockRotation(PrintBlock& b) = 0;
    // 1: no other block uses b's first separation; 0: another combined block
    // holds it; 2: another block only shows it.
    virtual int GetCombineImageUse(const PrintBlock& b) const = 0;
    // Drops b's separation list; tile mates from `from` on (default: the
    // blocks after b) that hold the same first separation drop theirs too.
    // A separation another block still holds lives on through its reference.
    // Returns how many separations went with the list.
    virtual int FreeCombineImages(PrintBlock& b, const PrintBlock* from = nullptr) = 0;
};
