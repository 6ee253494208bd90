/*
 * Formats a string-table text with printf arguments, which must match that text's conversions.
 */
#include "widgets/AppStrings.h"

#include <cstdarg>

#include "platform/CLocale.h"
#include "platform/Strings.h"

std::string FormatId(int id, ...) {
    va_list args;
    va_start(args, id);
    std::string text = orv::VFormatC(LoadString(id).c_str(), args);
    va_end(args);
    return text;
}
