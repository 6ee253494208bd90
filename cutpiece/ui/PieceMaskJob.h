#pragma once
// A piece mask as a queued RIP job holds it: the job owns the mask from the
// hand-over on and its print thread renders the mask's bit rows.

#include <memory>

#include "cutpiece/PieceMask.h"

class CPieceMaskJob {
public:
    explicit CPieceMaskJob(std::unique_ptr<PieceMask> mask) : m_mask(std::move(mask)) {}

    int Left() const { return m_mask->left; }
    int Top() const { return m_mask->top; }
    int Right() const { return m_mask->right; }
    int Bottom() const { return m_mask->bottom; }
    // The mask's bit row (see PieceMask::GetRowBits); the print thread's only.
    void GetRowBits(int x, int row, int n, BYTE* out, int fill) {
        m_mask->GetRowBits(x, row, n, out, fill);
    }

private:
    std::unique_ptr<PieceMask> m_mask;
};
