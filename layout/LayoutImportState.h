#pragma once
// What the last PostScript, EPS or PDF import of a layout delivered: the
// chosen page size, the chosen pages in order and the rendered second and
// further pages. The import fills it, the layout makes blocks from it, and a
// job being read or a step being undone names the pages to render again. The
// model owns one; the files face hands it out (ILayoutFiles::ImportState).

#include <array>
#include <cstdint>
#include <vector>

#include "layout/PrintBlock.h"

struct LayoutImportState {
    double m_dImportHeight = 0;  // cm
    double m_dImportWidth = 0;   // cm
    std::int32_t m_nPages = 0;
    // Page numbers of the chosen pages, first page first.
    std::array<std::int32_t, 500> m_nPageNumbers{};
    // The second and further pages.
    std::vector<ImageRef> m_pageImages;
    // Given with the pages named: the page size they were laid out at (cm),
    // which a page of another size is cut to; 0: the first page's own.
    double m_dLaidOutWidth = 0;
    double m_dLaidOutHeight = 0;
};
