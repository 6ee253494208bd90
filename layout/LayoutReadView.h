#pragma once
// CLayoutReadView: the print layout as the print engine reads it. A job is
// built from the blocks front first (colour-bar and mark blocks included),
// the check bar, the media width and the check bar's patches, and the
// picture-box frames; nothing here changes the layout. The view holds the
// model it was taken from (CLayoutModel::ReadView) and lives no longer.
//
// What is written on the way to a print is written through calls named for
// it: the check bar's position is fitted to the layout beforehand
// (LayoutViewMath::FitCheckBarWord), and the programs that lay out a job
// with no window place its blocks with PlaceLaidOutBlock.

#include <array>
#include <cstddef>
#include <iterator>

#include "layout/PrintBlock.h"

class CLayoutModel;
class CTiledImage;

// The frame settings of the picture boxes: how far each side lies outside
// the rectangle GetPictureBoxRect gives (cm), the line width (pixels), the
// ink (an index of the job's inks, from 0) and its value (percent).
struct PictureBoxFrameSettings {
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
    int linePixels = 0;
    int ink = 0;
    int inkValue = 0;
};

class CLayoutReadView {
public:
    // The layout's blocks front first, each as const.
    class BlockRange {
    public:
        class Iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = PrintBlock;
            using difference_type = std::ptrdiff_t;
            using pointer = const PrintBlock*;
            using reference = const PrintBlock&;

            Iterator() = default;
            explicit Iterator(BlockList::Storage::const_iterator at) : m_at(at) {}
            const PrintBlock& operator*() const { return **m_at; }
            const PrintBlock* operator->() const { return m_at->get(); }
            Iterator& operator++() {
                ++m_at;
                return *this;
            }
            Iterator operator++(int) {
                Iterator before = *this;
                ++m_at;
                return before;
            }
            bool operator==(const Iterator& other) const = default;

        private:
            BlockList::Storage::const_iterator m_at;
        };

        explicit BlockRange(const BlockList& list) : m_list(&list) {}
        Iterator begin() const { return Iterator(m_list->begin()); }
        Iterator end() const { return Iterator(m_list->end()); }
        bool empty() const { return m_list->empty(); }
        std::size_t size() const { return m_list->size(); }

    private:
        const BlockList* m_list;
    };

    BlockRange Blocks() const;
    const CheckBarSettings& CheckBar() const;
    double MediaWidth() const;
    // The check bar's patches in the order cyan, magenta, yellow, black; null
    // where none is made.
    std::array<const CTiledImage*, 4> CheckBarPatches() const;

    PictureBoxFrameSettings PictureBoxFrame() const;
    // See CLayoutModel::GetPictureBoxRect.
    int GetPictureBoxRect(const PrintBlock& b, double& x0, double& x1, double& y0,
                          double& y1) const;
    // m2 of the rectangle around all blocks.
    double GetLayoutArea() const;

private:
    friend class CLayoutModel;
    explicit CLayoutReadView(const CLayoutModel& model) : m_model(&model) {}

    const CLayoutModel* m_model;
};

// The one write of the programs that lay pictures out into a job with no
// window (the sample tool, the print benchmarks) before they save it: puts
// a block of the layout at x, y (cm) as it stands. Nothing else changes: no
// clamp to the media, no undo step, and the block's layout pixels, marks
// and colour bar stay where they were. A block the layout does not hold is
// left alone.
void PlaceLaidOutBlock(CLayoutModel& layout, const PrintBlock& block, double x, double y);
