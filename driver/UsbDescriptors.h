#pragma once
// Reading of the USB configuration descriptor a device hands back: the first
// interface and its endpoints. The bytes come from the device, so every
// descriptor is checked against its own length and the buffer before use.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orv::driver {

inline constexpr std::uint8_t USB_DEVICE_DESCRIPTOR_TYPE = 1;
inline constexpr std::uint8_t USB_CONFIGURATION_DESCRIPTOR_TYPE = 2;
inline constexpr std::uint8_t USB_INTERFACE_DESCRIPTOR_TYPE = 4;
inline constexpr std::uint8_t USB_ENDPOINT_DESCRIPTOR_TYPE = 5;
inline constexpr std::uint32_t kDeviceDescriptorLength = 18;
inline constexpr std::uint32_t kConfigDescriptorLength = 9;

struct UsbEndpoint {
    std::uint8_t address = 0;     // bit 7 set: IN
    std::uint8_t attributes = 0;  // transfer type in bits 0-1 (2 = bulk)
    std::uint16_t maxPacketSize = 0;
};

struct UsbInterface {
    std::uint8_t configurationValue = 0;
    std::uint8_t interfaceNumber = 0;
    std::uint8_t alternateSetting = 0;
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;
    std::vector<UsbEndpoint> endpoints;  // in descriptor order: the pipes
};

// wTotalLength of a configuration descriptor header, or nothing when the bytes
// are not one (too short, wrong type, a total below the header itself).
std::optional<std::uint16_t> ConfigurationTotalLength(std::span<const std::uint8_t> header);

// The first interface descriptor of a whole configuration descriptor with the
// endpoints that follow it. Nothing when the header or any descriptor up to the
// interface's last endpoint is malformed or runs past the data, or when fewer
// endpoints follow than the interface announces.
std::optional<UsbInterface> ParseFirstInterface(std::span<const std::uint8_t> config);

}  // namespace orv::driver
