#pragma once
// The texts of print marks: a head or foot template whose fields in braces
// ("{FileName}", "{Date}" ...) are replaced by one block's values, and the
// captions of ink recipes ("C10M0Y5K100"). The clock, the printer
// resolution and the unit setting come from the caller, so a mark can be
// tested at any hour and printed without taking the printer.

#include <array>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class BlockList;
class CLayoutModel;
struct PrintBlock;

// The expanded text holds at most this many characters.
inline constexpr std::size_t kMaxMarkText = 4095;
inline constexpr const char* kMarkTextTooLong = "Error:Text is too long!";

// Bits of the fields a template uses (m_nHeadFields, m_nFootFields).
enum MarkFieldBits : int {
    kMarkFieldResolution = 1,
    kMarkFieldDate = 2,
    kMarkFieldTime = 4,
};
// Which of "{Resolution}", "{Date}" and "{Time}" the template names.
int MarkTemplateFields(std::string_view text);

struct PrinterResolution {
    double horizontal = 360;
    double vertical = 360;
};

struct MarkFieldSources {
    // The unit setting (low four bits) when the mark is expanded: 2 cm,
    // 3 inch, any other mm; centimetres when not given.
    std::function<int()> unit;
    // The current local time.
    std::function<std::tm()> now;
    // The printer's resolution; nullopt when its settings cannot be loaded
    // (the expansion stops at "{Resolution}").
    std::function<std::optional<PrinterResolution>()> resolution;
};

// The local time of the system clock.
std::tm LocalTimeNow();

// Expands a head (kind 1) or foot (kind 2) template for block b, stamping
// the values it used into b's head or foot mark when there is one. model
// gives a grouped block's extent for "{Size}" and "{Area}".
std::string ExpandMarkFields(const CLayoutModel& model, PrintBlock& b, std::string_view text,
                             int kind, const MarkFieldSources& sources);
// The same for a block of the list among (the layout's, or a background
// template's), whose repeat set is taken there.
std::string ExpandMarkFields(const BlockList& among, PrintBlock& b, std::string_view text, int kind,
                             const MarkFieldSources& sources);

// Whether a mark rendered with the stamps of `mark` shows other values now
// (fields: the template's MarkFieldBits).
bool IsMarkStale(const PrintBlock& mark, int fields, const MarkFieldSources& sources);

// ---- Ink combinations ---------------------------------------------------------------------

// The name of an ink number (the first listed row of the ink catalogue), null when none.
using InkNameFn = std::function<const char*(int inkId)>;

// Sorts both arrays by ink number (an exchange sort; equal numbers keep their order).
void SortInkCombination(std::span<short> values, std::span<short> inks);
// "C10M0Y5K100": each ink's name and value in ink order; empty for no inks or no names.
std::string FormatInkCombination(std::span<const short> values, std::span<const short> inks,
                                 const InkNameFn& names);
