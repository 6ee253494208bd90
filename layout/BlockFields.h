#pragma once
// Every field of a print block, listed once: how a record of the job and
// template files holds it, whether the undo keeps it and what a block made
// like another takes of it. The rows stand in the order of the record; the
// undo's snapshot and restore, the files' writer and reader and the block
// copy are made from them, so a new field is a member and one row here, and
// the build fails while a member has no row or a row lacks a column.

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <vector>

#include "layout/PrintBlock.h"

// How a record holds a field.
enum class JobForm : std::uint8_t {
    None,         // not in the record
    Double,       // "%lf"
    Int,          // "%d"
    Flag,         // "%d"; read back, 1 sets it and anything else clears it
    NonZeroFlag,  // "%d"; read back, anything but 0 sets it
    Tenths,       // tenths written "%lf" in whole units; read back truncated to tenths
    Rect,         // left, right, top and bottom, "%d" each, tab-separated
    Recomputed,   // "%d"; read back and dropped: the reader makes it again
    Zero,         // 0; read back and dropped: a read block never has it
    ZeroFlag,     // 0; read back as a Flag
    // A part of the record with a layout of its own:
    Path,           // the source file's line, "(null)" for none
    BoxInfo,        // "BoxInfo1: ", the picture-box flag, then this field as an Int;
                    // a record without the tag holds this field alone
    InBoxInfo,      // written and read by the BoxInfo field
    EarlierGroups,  // "%d" each, tab-ended, five to a line, then -1 and its line break
    Combine,        // the mode's line, then when it is 1 or 2 the inks and items
    InCombine,      // written and read by the Combine field
    ColorBarFlag,   // whether the block has or had a colour bar; read back as a Flag
    MarksFlag,      // whether the block has or had marks; read back as a Flag
    MappedColors,   // 0, or 1 and the list
};

// What the undo's snapshot and restore do with a field.
enum class UndoCopy : std::uint8_t {
    No,
    Yes,
    WithGroups,  // kept always, put back only where the step restores the groups
};

// What a block made like another (CLayoutModel::CopyBlockProperties: a tile,
// a repeat, a group's copy) takes of the source's field.
enum class BlockCopy : std::uint8_t {
    No,   // nothing: the block keeps its own
    Yes,  // the source's value
    // The empty value: the block is in no group, has no attached blocks yet
    // and remembers none (only a job or template read sets the kept flags:
    // a copy that took them would bring back, when the job is reopened,
    // marks switched off since, and give every tile marks of its own).
    Cleared,
};

template <class Owner, class T>
struct BlockField {
    T Owner::*member;
    JobForm job;
    char after;  // written after the field: '\t', '\n' or nothing (0)
    UndoCopy undo;
    BlockCopy copy;
};
template <class Owner, class T>
BlockField(T Owner::*, JobForm, char, UndoCopy, BlockCopy) -> BlockField<Owner, T>;

// clang-format off
inline constexpr auto kBlockFields = std::tuple{
    // ---- The record, in its order -------------------------------------------------------------
    BlockField{&PrintBlock::m_pszFile,          JobForm::Path,          0,    UndoCopy::No,         BlockCopy::No},
    BlockField{&PrintBlock::m_dResolution,      JobForm::Double,        '\n', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_rcCrop,           JobForm::Rect,          '\n', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_dX,               JobForm::Double,        '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_dY,               JobForm::Double,        '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_dWidth,           JobForm::Double,        '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_dHeight,          JobForm::Double,        '\n', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_nDisplayRotation, JobForm::BoxInfo,       '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_bMirror,          JobForm::NonZeroFlag,   '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_nPage,            JobForm::Int,           '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_nGroup,           JobForm::Int,           '\n', UndoCopy::WithGroups, BlockCopy::Cleared},
    BlockField{&PrintBlock::m_pEarlierGroups,   JobForm::EarlierGroups, 0,    UndoCopy::WithGroups, BlockCopy::Cleared},
    BlockField{&PrintBlock::m_nPsPixelWidth,    JobForm::Int,           '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_nPsPixelHeight,   JobForm::Int,           '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_dPsPageWidth,     JobForm::Double,        '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_dPsPageHeight,    JobForm::Double,        '\n', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_rcFull,           JobForm::Rect,          '\n', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_nX,               JobForm::Recomputed,    '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_nY,               JobForm::Recomputed,    '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_nWidth,           JobForm::Recomputed,    '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_nHeight,          JobForm::Recomputed,    '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_nRotation,        JobForm::Int,           '\n', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_dTileOverlapX,    JobForm::Double,        '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_dTileOverlapY,    JobForm::Double,        '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_dFullWidth,       JobForm::Double,        '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_dFullHeight,      JobForm::Double,        '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_bRepeat,          JobForm::Flag,          '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_bUseEmbedProfile, JobForm::Flag,          '\n', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_nCombineMode,     JobForm::Combine,       0,    UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_bIsColorBar,      JobForm::Zero,          '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_nBarPatchWidth,   JobForm::Tenths,        '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_nBarPatchHeight,  JobForm::Tenths,        '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_bKeptColorBarFlag, JobForm::ColorBarFlag, '\n', UndoCopy::No,         BlockCopy::Cleared},
    BlockField{&PrintBlock::m_rcUncropped,      JobForm::Rect,          '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_dUncroppedWidth,  JobForm::Double,        '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_dUncroppedHeight, JobForm::Double,        '\n', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_dMarginLeft,      JobForm::Double,        '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_dMarginRight,     JobForm::Double,        '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_dMarginTop,       JobForm::Double,        '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_dMarginBottom,    JobForm::Double,        '\n', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_nBarSide,         JobForm::Int,           '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_dBarDistance,     JobForm::Double,        '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_nBarFontSize,     JobForm::Tenths,        '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_nBarLabelSpace,   JobForm::Tenths,        '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_nBarPatchSpace,   JobForm::Tenths,        '\n', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_bMarks,           JobForm::Flag,          '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_bIsMark,          JobForm::ZeroFlag,      '\t', UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_bKeptMarksFlag,   JobForm::MarksFlag,     '\n', UndoCopy::No,         BlockCopy::Cleared},
    BlockField{&PrintBlock::m_pMappedColors,    JobForm::MappedColors,  0,    UndoCopy::Yes,        BlockCopy::Yes},
    // ---- Held by a part of the record ------------------------------------------------------------
    BlockField{&PrintBlock::m_bPictureBox,      JobForm::InBoxInfo,     0,    UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_pCombineItems,    JobForm::InCombine,     0,    UndoCopy::Yes,        BlockCopy::Yes},
    BlockField{&PrintBlock::m_pInks,            JobForm::InCombine,     0,    UndoCopy::Yes,        BlockCopy::Yes},
    // ---- Not in the record ------------------------------------------------------------------------
    BlockField{&PrintBlock::m_nBarLength,       JobForm::None,          0,    UndoCopy::No,         BlockCopy::Yes},
    BlockField{&PrintBlock::m_bBarVertical,     JobForm::None,          0,    UndoCopy::No,         BlockCopy::Yes},
    BlockField{&PrintBlock::m_nBarWidth,        JobForm::None,          0,    UndoCopy::No,         BlockCopy::Yes},
    BlockField{&PrintBlock::m_nBarHeight,       JobForm::None,          0,    UndoCopy::No,         BlockCopy::Yes},
    BlockField{&PrintBlock::m_bBarNumbered,     JobForm::None,          0,    UndoCopy::No,         BlockCopy::Yes},
    BlockField{&PrintBlock::m_dStampResX,       JobForm::None,          0,    UndoCopy::No,         BlockCopy::No},
    BlockField{&PrintBlock::m_dStampResY,       JobForm::None,          0,    UndoCopy::No,         BlockCopy::No},
    BlockField{&PrintBlock::m_nStampYear,       JobForm::None,          0,    UndoCopy::No,         BlockCopy::No},
    BlockField{&PrintBlock::m_nStampMonth,      JobForm::None,          0,    UndoCopy::No,         BlockCopy::No},
    BlockField{&PrintBlock::m_nStampDay,        JobForm::None,          0,    UndoCopy::No,         BlockCopy::No},
    BlockField{&PrintBlock::m_nStampHour,       JobForm::None,          0,    UndoCopy::No,         BlockCopy::No},
    BlockField{&PrintBlock::m_nStampMinute,     JobForm::None,          0,    UndoCopy::No,         BlockCopy::No},
    // The images, the open file and the links: shared or made again, never
    // copied by the undo (which keeps whether the attached blocks were there).
    // A block made like another shares the combined images and starts with
    // no attached blocks of its own.
    BlockField{&PrintBlock::m_pImage,           JobForm::None,          0,    UndoCopy::No,         BlockCopy::No},
    BlockField{&PrintBlock::m_pRotImage,        JobForm::None,          0,    UndoCopy::No,         BlockCopy::No},
    BlockField{&PrintBlock::m_pRaster,          JobForm::None,          0,    UndoCopy::No,         BlockCopy::No},
    BlockField{&PrintBlock::m_pRotRaster,       JobForm::None,          0,    UndoCopy::No,         BlockCopy::No},
    BlockField{&PrintBlock::m_pTileHead,        JobForm::None,          0,    UndoCopy::No,         BlockCopy::No},
    BlockField{&PrintBlock::m_pCombineImages,   JobForm::None,          0,    UndoCopy::No,         BlockCopy::Yes},
    BlockField{&PrintBlock::m_pColorBar,        JobForm::None,          0,    UndoCopy::No,         BlockCopy::Cleared},
    BlockField{&PrintBlock::m_pHeadMark,        JobForm::None,          0,    UndoCopy::No,         BlockCopy::Cleared},
    BlockField{&PrintBlock::m_pFootMark,        JobForm::None,          0,    UndoCopy::No,         BlockCopy::Cleared},
    BlockField{&PrintBlock::m_pFile,            JobForm::None,          0,    UndoCopy::No,         BlockCopy::No},
};
// clang-format on

// Calls fn with every row, in the record's order.
template <class Fn>
constexpr void ForEachBlockField(Fn&& fn) {
    std::apply([&](const auto&... field) { (fn(field), ...); }, kBlockFields);
}

// Copies the fields the undo keeps; the groups only when withGroups.
inline void CopyUndoFields(const PrintBlockValues& from, PrintBlockValues& to, bool withGroups) {
    ForEachBlockField([&]<class Owner, class T>(const BlockField<Owner, T>& field) {
        if constexpr (std::is_same_v<Owner, PrintBlockValues>) {
            if (field.undo == UndoCopy::Yes || (field.undo == UndoCopy::WithGroups && withGroups)) {
                to.*field.member = from.*field.member;
            }
        }
    });
}

// Makes `to` like `from`, as the table's copy column says.
inline void CopyBlockFields(const PrintBlock& from, PrintBlock& to) {
    ForEachBlockField([&]<class Owner, class T>(const BlockField<Owner, T>& field) {
        switch (field.copy) {
            case BlockCopy::No:
                break;
            case BlockCopy::Yes:
                to.*field.member = from.*field.member;
                break;
            case BlockCopy::Cleared:
                to.*field.member = T{};
                break;
        }
    });
}

// ---- The table's own checks --------------------------------------------------------------------

namespace block_fields_detail {

// Stands for any member in a brace initialisation, to count an aggregate's members.
struct AnyMember {
    template <class T>
    operator T() const;  // never called
};

template <class T, class... Members>
consteval std::size_t MemberCount() {
    if constexpr (requires { T{Members{}..., AnyMember{}}; }) {
        return MemberCount<T, Members..., AnyMember>();
    } else {
        return sizeof...(Members);
    }
}

template <class Owner>
constexpr std::size_t RowsOf() {
    std::size_t n = 0;
    ForEachBlockField(
        [&]<class O, class T>(const BlockField<O, T>&) { n += std::is_same_v<O, Owner> ? 1 : 0; });
    return n;
}

// Whether a row's form can hold its member's type, links stay out of the undo
// and a copy never points to the source's blocks.
template <class Owner, class T>
constexpr bool Fits(const BlockField<Owner, T>& f) {
    if (!std::is_same_v<Owner, PrintBlockValues> && f.undo != UndoCopy::No) {
        return false;
    }
    switch (f.copy) {
        case BlockCopy::No:
        case BlockCopy::Cleared:
            break;
        case BlockCopy::Yes:
            if (std::is_same_v<T, PrintBlock*>) {
                return false;
            }
            break;
    }
    switch (f.job) {
        case JobForm::None:
        case JobForm::InBoxInfo:
        case JobForm::InCombine:
            return f.after == 0;
        case JobForm::Double:
            return std::is_same_v<T, double>;
        case JobForm::Int:
        case JobForm::Flag:
        case JobForm::NonZeroFlag:
        case JobForm::Tenths:
        case JobForm::Recomputed:
        case JobForm::Zero:
        case JobForm::ZeroFlag:
        case JobForm::BoxInfo:
        case JobForm::Combine:
        case JobForm::ColorBarFlag:
        case JobForm::MarksFlag:
            return std::is_same_v<T, std::int32_t>;
        case JobForm::Rect:
            return std::is_same_v<T, PixelRect>;
        case JobForm::Path:
            return std::is_same_v<T, PathRef>;
        case JobForm::EarlierGroups:
            return std::is_same_v<T, std::vector<std::int32_t>>;
        case JobForm::MappedColors:
            return std::is_same_v<T, MappedColorList>;
    }
    return false;
}

constexpr bool AllFit() {
    bool ok = true;
    ForEachBlockField([&](const auto& f) { ok = ok && Fits(f); });
    return ok;
}

// No member has two rows.
constexpr bool NoneTwice() {
    bool ok = true;
    ForEachBlockField([&]<class O1, class T1>(const BlockField<O1, T1>& a) {
        std::size_t same = 0;
        ForEachBlockField([&]<class O2, class T2>(const BlockField<O2, T2>& b) {
            if constexpr (std::is_same_v<O1, O2> && std::is_same_v<T1, T2>) {
                same += a.member == b.member ? 1 : 0;
            }
        });
        ok = ok && same == 1;
    });
    return ok;
}

}  // namespace block_fields_detail

static_assert(block_fields_detail::MemberCount<PrintBlockValues>() ==
                  block_fields_detail::RowsOf<PrintBlockValues>(),
              "every member of PrintBlockValues needs its row in kBlockFields");
// A PrintBlock's first element is its PrintBlockValues.
static_assert(block_fields_detail::MemberCount<PrintBlock>() - 1 ==
                  block_fields_detail::RowsOf<PrintBlock>(),
              "every member of PrintBlock needs its row in kBlockFields");
static_assert(block_fields_detail::AllFit(),
              "a row of kBlockFields has a form or copy its member cannot take, or copies a link");
static_assert(block_fields_detail::NoneTwice(), "a member has two rows in kBlockFields");
