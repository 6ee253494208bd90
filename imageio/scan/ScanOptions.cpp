/*
 * Takes a snapshot of a SANE device's main scan settings (mode, resolution, source and the corners
 * of the scan area) and changes them by name. Refresh asks the device for each setting's
 * description, allowed values and current value, and the lookups answer from that snapshot without
 * touching the device. A setter talks to the device directly and then takes the snapshot anew,
 * since setting one option may change others. SANE words become doubles on the way in and words
 * again on the way out.
 */
#include "imageio/scan/ScanOptions.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace orv::scan {

namespace {

// SANE's fixed type has 16 fractional bits, so a word of 163840 reads as 163840 / 65536 = 2.5; an
// integer word is taken as it is.
double ToDouble(SANE_Value_Type type, SANE_Word word) {
    return type == SANE_TYPE_FIXED ? static_cast<double>(word) / 65536.0
                                   : static_cast<double>(word);
}

// Rounds to the nearest word: 2.5 becomes 163840 as fixed, and 299.6 becomes 300 as an integer.
SANE_Word ToWord(SANE_Value_Type type, double value) {
    return type == SANE_TYPE_FIXED ? static_cast<SANE_Word>(std::lround(value * 65536.0))
                                   : static_cast<SANE_Word>(std::lround(value));
}

bool Numeric(SANE_Value_Type type) {
    return type == SANE_TYPE_INT || type == SANE_TYPE_FIXED;
}

}  // namespace

// A null handle is accepted: IndexOf then finds nothing and the snapshot stays empty.
CScanOptions::CScanOptions(SANE_Handle handle) : m_handle(handle) {
    Refresh();
}

const std::vector<const char*>& CScanOptions::StandardNames() {
    static const std::vector<const char*> names = {
        SANE_NAME_SCAN_MODE, SANE_NAME_SCAN_RESOLUTION, SANE_NAME_SCAN_SOURCE, SANE_NAME_SCAN_TL_X,
        SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X,       SANE_NAME_SCAN_BR_Y};
    return names;
}

// Searches the device by name on each call instead of keeping numbers; -1 when there is no handle,
// the count cannot be read or no option has the name.
int CScanOptions::IndexOf(const char* name) const {
    if (m_handle == nullptr) {
        return -1;
    }
    // Option 0 holds the number of options.
    SANE_Int count = 0;
    if (sane_control_option(m_handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) !=
        SANE_STATUS_GOOD) {
        return -1;
    }
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(m_handle, i);
        if (d != nullptr && d->name != nullptr && std::strcmp(d->name, name) == 0) {
            return i;
        }
    }
    return -1;
}

// Rebuilds the list in the order of StandardNames, leaving out options the device lacks.
void CScanOptions::Refresh() {
    m_options.clear();
    for (const char* name : StandardNames()) {
        const int index = IndexOf(name);
        if (index < 0) {
            continue;
        }
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(m_handle, index);
        // Only text and numeric options with room for a value are kept; switches, buttons and
        // groups are passed over.
        if (d == nullptr || d->size <= 0 || (d->type != SANE_TYPE_STRING && !Numeric(d->type))) {
            continue;
        }
        ScanOption o;
        o.name = name;
        o.title = d->title != nullptr ? d->title : name;
        o.type = d->type;
        o.unit = d->unit;
        o.active = SANE_OPTION_IS_ACTIVE(d->cap);
        o.settable = SANE_OPTION_IS_SETTABLE(d->cap);
        if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
            for (const SANE_String_Const* s = d->constraint.string_list; *s != nullptr; ++s) {
                o.texts.emplace_back(*s);
            }
        } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
            const SANE_Word* w = d->constraint.word_list;
            // The first word of the list is its count, so the values run from 1 to w[0] inclusive.
            for (SANE_Word i = 1; i <= w[0]; ++i) {
                o.numbers.push_back(ToDouble(d->type, w[i]));
            }
        } else if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
            o.range = true;
            o.min = ToDouble(d->type, d->constraint.range->min);
            o.max = ToDouble(d->type, d->constraint.range->max);
            o.quant = ToDouble(d->type, d->constraint.range->quant);
        }
        if (o.active) {
            // The extra zero byte ends the text even if the device fills all d->size bytes.
            std::vector<SANE_Byte> value(static_cast<std::size_t>(d->size) + 1, 0);
            if (sane_control_option(m_handle, index, SANE_ACTION_GET_VALUE, value.data(),
                                    nullptr) == SANE_STATUS_GOOD) {
                if (d->type == SANE_TYPE_STRING) {
                    o.text = reinterpret_cast<const char*>(value.data());
                } else {
                    SANE_Word w = 0;
                    // Only the first word is kept, even where the option holds an array.
                    std::memcpy(&w, value.data(), sizeof w);
                    o.number = ToDouble(d->type, w);
                }
            }
        }
        m_options.push_back(std::move(o));
    }
}

// The pointer leads into m_options, so it is good only until the next Refresh, which both setters
// can run.
const ScanOption* CScanOptions::Find(const char* name) const {
    for (const ScanOption& o : m_options) {
        if (o.name == name) {
            return &o;
        }
    }
    return nullptr;
}

std::optional<double> CScanOptions::Number(const char* name) const {
    const ScanOption* o = Find(name);
    if (o == nullptr || !o->active || !Numeric(o->type)) {
        return std::nullopt;
    }
    return o->number;
}

bool CScanOptions::SetText(const char* name, const std::string& value) {
    const int index = IndexOf(name);
    const SANE_Option_Descriptor* d =
        index < 0 ? nullptr : sane_get_option_descriptor(m_handle, index);
    if (d == nullptr || d->type != SANE_TYPE_STRING || !SANE_OPTION_IS_SETTABLE(d->cap)) {
        return false;
    }
    // At least one byte, so that size() - 1 below cannot wrap. The last byte stays zero: with a
    // size of 6, "Color" fits whole and a longer text is cut to five characters.
    std::vector<char> buffer(static_cast<std::size_t>(std::max<SANE_Int>(d->size, 1)), 0);
    std::strncpy(buffer.data(), value.c_str(), buffer.size() - 1);
    m_status = sane_control_option(m_handle, index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr);
    // Runs after a refused value too, so the snapshot shows what the device holds now; m_status
    // keeps the setter's result.
    Refresh();
    return m_status == SANE_STATUS_GOOD;
}

bool CScanOptions::SetNumber(const char* name, double value) {
    const int index = IndexOf(name);
    const SANE_Option_Descriptor* d =
        index < 0 ? nullptr : sane_get_option_descriptor(m_handle, index);
    if (d == nullptr || !Numeric(d->type) || !SANE_OPTION_IS_SETTABLE(d->cap) ||
        !std::isfinite(value)) {
        return false;
    }
    SANE_Word word = ToWord(d->type, value);
    // The value is not compared with the option's range or list here; the device decides, and a
    // value it adjusted shows up in the snapshot taken next.
    m_status = sane_control_option(m_handle, index, SANE_ACTION_SET_VALUE, &word, nullptr);
    Refresh();
    return m_status == SANE_STATUS_GOOD;
}

}  // namespace orv::scan
