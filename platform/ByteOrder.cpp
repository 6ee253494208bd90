/*
 * Keeps the throws of the bounds checks in Load and Store out of the header templates.
 */
#include "platform/ByteOrder.h"

#include <stdexcept>

#include "platform/Errors.h"

namespace orv::byte_order_detail {

void ThrowFieldPastEnd() {
    throw ErrorId(kErrFileBadData);
}

void ThrowStorePastEnd() {
    throw std::out_of_range("a field written past the end of its buffer");
}

}  // namespace orv::byte_order_detail
