/*
 * Extracts the first interface and its endpoints from raw USB configuration bytes.
 * ConfigurationTotalLength checks the header and yields the announced size; ParseFirstInterface
 * calls it first, then walks the descriptors that follow, each stepping to the next by its own
 * length byte. Neither function keeps state, and both answer malformed input with an empty
 * optional.
 */
#include "driver/UsbDescriptors.h"

#include <algorithm>

#include "platform/ByteOrder.h"

namespace orv::driver {

namespace {

constexpr std::uint32_t kInterfaceDescriptorLength = 9;
constexpr std::uint32_t kEndpointDescriptorLength = 7;

}  // namespace

std::optional<std::uint16_t> ConfigurationTotalLength(std::span<const std::uint8_t> header) {
    if (header.size() < kConfigDescriptorLength || header[0] < kConfigDescriptorLength ||
        header[1] != USB_CONFIGURATION_DESCRIPTOR_TYPE) {
        return std::nullopt;
    }
    // The length is little-endian: bytes 0x20 0x00 at offset 2 give 32.
    const std::uint16_t total = LoadU16(header, 2, Endian::Little);
    if (total < header[0]) {
        return std::nullopt;
    }
    return total;
}

std::optional<UsbInterface> ParseFirstInterface(std::span<const std::uint8_t> config) {
    const auto total = ConfigurationTotalLength(config);
    if (!total) {
        return std::nullopt;
    }
    // A device may send less than it announced; only what arrived is read.
    const std::size_t end = std::min<std::size_t>(*total, config.size());

    UsbInterface result;
    result.configurationValue = config[5];
    bool haveInterface = false;
    std::size_t wanted = 0;
    // Starts at the header's own length, not at 9, so a longer header is skipped whole. If that
    // length lies past the data, the loop does not run and no interface is found.
    for (std::size_t pos = config[0]; pos < end;) {
        if (end - pos < 2) {
            return std::nullopt;
        }
        const std::uint8_t length = config[pos];
        const std::uint8_t type = config[pos + 1];
        // A length of 0 would keep pos in place forever, and one beyond the remaining bytes would
        // read past the data.
        if (length < 2 || length > end - pos) {
            return std::nullopt;
        }
        const std::span<const std::uint8_t> d = config.subspan(pos, length);
        if (type == USB_INTERFACE_DESCRIPTOR_TYPE) {
            if (haveInterface) {
                break;  // the next interface: the first one has ended
            }
            if (length < kInterfaceDescriptorLength) {
                return std::nullopt;
            }
            haveInterface = true;
            result.interfaceNumber = d[2];
            result.alternateSetting = d[3];
            wanted = d[4];
            result.interfaceClass = d[5];
            result.interfaceSubClass = d[6];
            result.interfaceProtocol = d[7];
            result.endpoints.reserve(wanted);
            if (wanted == 0) {
                break;
            }
        } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && haveInterface) {
            if (length < kEndpointDescriptorLength) {
                return std::nullopt;
            }
            result.endpoints.push_back(UsbEndpoint{d[2], d[3], LoadU16(d, 4, Endian::Little)});
            if (result.endpoints.size() == wanted) {
                break;
            }
        }
        // Descriptors of other types are stepped over by their length.
        pos += length;
    }
    // Also catches data that ends early, such as two endpoints where three were announced.
    if (!haveInterface || result.endpoints.size() != wanted) {
        return std::nullopt;
    }
    return result;
}

}  // namespace orv::driver
