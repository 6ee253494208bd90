#pragma once
// Readers and writers of the Picture Transfer Protocol datasets the camera
// library hands over (DeviceInfo, DevicePropDesc, the event container). The
// data come from a device, so every count and string is checked against the
// bytes present and against the library's 20480-byte buffers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv {

// The buffer size the camera library fills; nothing larger is read.
constexpr std::size_t kPtpBufferSize = 20480;

struct PtpDeviceInfo {
    std::uint16_t standardVersion = 100;
    std::uint32_t vendorExtensionId = 0;
    std::uint16_t vendorExtensionVersion = 0;
    std::string vendorExtensionDesc;
    std::uint16_t functionalMode = 0;
    std::vector<std::uint16_t> operations;
    std::vector<std::uint16_t> events;
    std::vector<std::uint16_t> properties;
    std::vector<std::uint16_t> captureFormats;
    std::vector<std::uint16_t> imageFormats;
    std::string manufacturer;
    std::string model;
    std::string deviceVersion;
    std::string serialNumber;
};

// PTP data type codes used here.
constexpr std::uint16_t kPtpUint8 = 2;
constexpr std::uint16_t kPtpUint16 = 4;
constexpr std::uint16_t kPtpUint32 = 6;
constexpr std::uint16_t kPtpString = 0xFFFF;

struct PtpPropDesc {
    std::uint16_t code = 0;
    std::uint16_t dataType = 0;
    std::uint8_t getSet = 0;  // 1: the property can be set
    std::uint64_t factoryDefault = 0;
    std::uint64_t current = 0;
    std::uint8_t formFlag = 0;          // 0 none, 1 range, 2 enumeration
    std::vector<std::uint64_t> values;  // the enumeration, or min, max, step
};

struct PtpEvent {
    std::uint16_t code = 0;
    std::uint32_t transactionId = 0;
    std::vector<std::uint32_t> params;
};

constexpr std::uint16_t kPtpEventContainer = 4;

// The parsers return nothing for a dataset that is cut short, too large or
// holds a field of an unsupported type.
std::optional<PtpDeviceInfo> ParsePtpDeviceInfo(std::span<const std::uint8_t> data);
std::optional<PtpPropDesc> ParsePtpPropDesc(std::span<const std::uint8_t> data);
std::optional<PtpEvent> ParsePtpEvent(std::span<const std::uint8_t> data);

std::vector<std::uint8_t> WritePtpDeviceInfo(const PtpDeviceInfo& info);
// Integer data types only (1..8).
std::vector<std::uint8_t> WritePtpPropDesc(const PtpPropDesc& desc);
std::vector<std::uint8_t> WritePtpEvent(const PtpEvent& event);

bool PtpContains(const std::vector<std::uint16_t>& codes, std::uint16_t code);

}  // namespace orv
