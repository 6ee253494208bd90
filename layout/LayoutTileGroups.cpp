// A block's tile group: cut into strips across the media, a tile cloned
// with its marks, the group taken apart again.
#include <algorithm>
#include <cmath>

#include "layout/LayoutModel.h"

void CLayoutModel::AutoTileBlock(PrintBlock& b) {
    const double printable = PrintableWidth();
    if (!(b.m_dFullWidth > printable)) {
        if (b.m_pColorBar != nullptr || b.m_pHeadMark != nullptr || b.m_pFootMark != nullptr) {
            // Block and attached blocks move as one to a free place.
            PlaceBlockMarks(b);
        } else if (CheckBlockOverlap(b)) {
            AutoPlaceBlock(b.m_dX, b.m_dY, b, nullptr);
            b.m_nX = CmToPixelsHalfUp(b.m_dX);
            b.m_nY = CmToPixelsHalfUp(b.m_dY);
        }
        return;
    }
    const double wf = b.m_dFullWidth;
    const double d = StripStep(printable);
    const bool turned = b.m_nRotation == 90 || b.m_nRotation == 270;
    const int cropStart = turned ? b.m_rcCrop.top : b.m_rcCrop.left;
    const int cropEnd = turned ? b.m_rcCrop.bottom : b.m_rcCrop.right;
    const double nw = cropEnd - cropStart + 1;
    const bool mirrorCrop = b.m_bMirror && !turned;
    auto setRange = [&](PrintBlock& s, int left, int right) {
        if (mirrorCrop) {
            const int sum = b.m_rcFull.left + b.m_rcFull.right;
            std::tie(left, right) = std::pair{sum - right, sum - left};
        }
        if (turned) {
            s.m_rcCrop.top = left;
            s.m_rcCrop.bottom = right;
        } else {
            s.m_rcCrop.left = left;
            s.m_rcCrop.right = right;
        }
    };
    int k = 0;
    for (; wf - k * d > printable; ++k) {
        auto s = std::make_unique<PrintBlock>();
        CopyBlockProperties(b, *s);
        s->m_pImage = b.m_pImage;
        s->m_pRaster = b.m_pRaster;
        s->m_pszFile = b.m_pszFile;
        s->m_pFile = b.m_pFile;
        const int left = TruncToInt(k * d * nw / wf + cropStart);
        const int right = TruncToInt(left + printable * nw / wf - 1);
        setRange(*s, left, right);
        s->m_dWidth = wf * (right - left + 1) / nw;
        s->m_nWidth = CmToPixelsHalfUp(s->m_dWidth);
        AutoPlaceBlock(s->m_dX, s->m_dY, *s, &b);
        s->m_nX = CmToPixelsHalfUp(s->m_dX);
        s->m_nY = CmToPixelsHalfUp(s->m_dY);
        s->m_dTileOverlapX = m_media.m_dAutoTileOverlap;
        s->m_pTileHead = &b;
        m_pBlocks.PushFront(std::move(s));
    }
    FreeDerivedImage(b);
    b.m_pRotImage.reset();
    b.m_pRotRaster.reset();
    const int left = TruncToInt(k * d * nw / wf + cropStart);
    setRange(b, left, cropEnd);
    b.m_dWidth = wf * (cropEnd - left + 1) / nw;
    b.m_nWidth = CmToPixelsHalfUp(b.m_dWidth);
    AutoPlaceBlock(b.m_dX, b.m_dY, b, nullptr);
    b.m_nX = CmToPixelsHalfUp(b.m_dX);
    b.m_nY = CmToPixelsHalfUp(b.m_dY);
    b.m_pTileHead = &b;
    b.m_dTileOverlapX = m_media.m_dAutoTileOverlap;
}

PrintBlock* CLayoutModel::CloneBlock(const PrintBlock& source, PrintBlock* tileHead,
                                     bool attachments) {
    auto c = std::make_unique<PrintBlock>();
    CopyBlockProperties(source, *c);
    c->m_pszFile = source.m_pszFile;
    c->m_pFile = source.m_pFile;
    c->m_pImage = source.m_pImage;
    c->m_pRaster = source.m_pRaster;
    c->m_pRotImage = source.m_pRotImage;
    c->m_pRotRaster = source.m_pRotRaster;
    PrintBlock* p = c.get();
    c->m_pTileHead = tileHead != nullptr ? tileHead : (source.m_pTileHead != nullptr ? p : nullptr);
    AutoPlaceBlock(c->m_dX, c->m_dY, *c, nullptr);
    c->m_nX = CmToPixelsHalfUp(c->m_dX);
    c->m_nY = CmToPixelsHalfUp(c->m_dY);
    m_pBlocks.PushFront(std::move(c));
    // A template's blocks keep their marks and bar unbuilt, as flags for its
    // save: every copy keeps them the same way, a crop's and a multiple
    // copy's too.
    p->m_bKeptMarksFlag = source.m_bKeptMarksFlag;
    p->m_bKeptColorBarFlag = source.m_bKeptColorBarFlag;
    // The copy's marks and bar are its own, made for it (a mark's fields
    // expand for the copy), never the source's files.
    if (attachments) {
        const bool marks = source.m_pHeadMark != nullptr || source.m_pFootMark != nullptr;
        if (marks) {
            CreateMarkText(*p);
        }
        if (source.m_pColorBar != nullptr) {
            CreateColorBar(*p);
        }
        if (marks || source.m_pColorBar != nullptr) {
            PlaceBlockMarks(*p);
        }
        // The copy heads the list, before the blocks made for it: the
        // callers take the head as the copy.
        m_pBlocks.MoveToFront(p);
    }
    m_bModified = 1;
    return p;
}

void CLayoutModel::UntileGroup(PrintBlock* tileHead) {
    if (tileHead == nullptr) {
        // An untiled block is made again by its caller, attached blocks too.
        if (m_pSel != nullptr) {
            DeleteColorBar(*m_pSel);
            DeleteMarkText(*m_pSel);
        }
        return;
    }
    auto forget = [&](const PrintBlock* gone) {
        std::erase(m_multiSel, gone);
        m_nMultiSel = static_cast<int>(m_multiSel.size());
        if (m_pSelGroup == gone) {
            m_pSelGroup = nullptr;
        }
    };
    std::vector<PrintBlock*> doomed;
    for (const auto& b : m_pBlocks) {
        if (b->m_pTileHead == tileHead && b.get() != m_pSel) {
            doomed.push_back(b.get());
        }
    }
    const bool headFreed = std::find(doomed.begin(), doomed.end(), tileHead) != doomed.end();
    for (PrintBlock* b : doomed) {
        // A tile's own bar or marks would stay behind ownerless, their files
        // never deleted.
        DeleteColorBar(*b);
        DeleteMarkText(*b);
        forget(b);
        m_pBlocks.Remove(b);
    }
    doomed.clear();
    for (const auto& b : m_pRemovedTiles) {
        if (b->m_pTileHead == tileHead) {
            doomed.push_back(b.get());
        }
    }
    for (PrintBlock* b : doomed) {
        m_pRemovedTiles.Remove(b);
    }
    // The caller clears the survivor's tile head; it must not name a freed record.
    if (headFreed && m_pSel != nullptr) {
        m_pSel->m_pTileHead = nullptr;
    }
}
