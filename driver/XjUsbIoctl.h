/*
 * Builds each 32-bit control code from a device type, an access value, a function number and a
 * transfer method, and names the results in one enum. CtlCode does the packing at compile time,
 * the enumerators are its results, and ToCode turns an enumerator back into the plain number that
 * callers pass around. The assertions at the end then compare each enumerator with its literal
 * value, so a change to the packing or to an argument stops the build.
 */
#pragma once
// The device-control codes of the printer transport. The numeric codes are the
// client's contract; the static_asserts keep them tied to the code layout
// (device type, access, function, method) they were made from.

#include <cstdint>

namespace orv::driver {

inline constexpr std::uint32_t FILE_DEVICE_UNKNOWN = 0x22;
inline constexpr std::uint32_t METHOD_BUFFERED = 0;
inline constexpr std::uint32_t METHOD_NEITHER = 3;
inline constexpr std::uint32_t FILE_ANY_ACCESS = 0;

// The method takes bits 0-1, the function number bits 2-13, the access bits 14-15 and the device
// type the bits from 16 up. Nothing is masked, so a function number above 0xFFF would spill into
// the access bits.
constexpr std::uint32_t CtlCode(std::uint32_t deviceType, std::uint32_t function,
                                std::uint32_t method, std::uint32_t access) {
    // For example, 0x22 << 16 is 0x220000 and 0x803 << 2 is 0x200C; with method 3 the code is
    // 0x22200F.
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

// Codes that carry data use METHOD_BUFFERED, while the cancel, abort, reset and cycle codes use
// METHOD_NEITHER. The method is part of the number, so switching it changes the code clients must
// send.
enum class XjUsbIoctl : std::uint32_t {
    IOCTL_XJUSB_READ_STATUS = CtlCode(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS),
    IOCTL_XJUSB_SEND_COMMAND =
        CtlCode(FILE_DEVICE_UNKNOWN, 0x802, METHOD_BUFFERED, FILE_ANY_ACCESS),
    IOCTL_XJUSB_CANCEL_DATA = CtlCode(FILE_DEVICE_UNKNOWN, 0x803, METHOD_NEITHER, FILE_ANY_ACCESS),
    IOCTL_XJUSB_RESET_DATA_PIPE =
        CtlCode(FILE_DEVICE_UNKNOWN, 0x804, METHOD_NEITHER, FILE_ANY_ACCESS),
    IOCTL_XJUSB_ABORT_STATUS_PIPE =
        CtlCode(FILE_DEVICE_UNKNOWN, 0x805, METHOD_NEITHER, FILE_ANY_ACCESS),
    IOCTL_XJUSB_RESET_STATUS_PIPE =
        CtlCode(FILE_DEVICE_UNKNOWN, 0x806, METHOD_NEITHER, FILE_ANY_ACCESS),
    IOCTL_XJUSB_ABORT_COMMAND_PIPE =
        CtlCode(FILE_DEVICE_UNKNOWN, 0x807, METHOD_NEITHER, FILE_ANY_ACCESS),
    IOCTL_XJUSB_RESET_COMMAND_PIPE =
        CtlCode(FILE_DEVICE_UNKNOWN, 0x808, METHOD_NEITHER, FILE_ANY_ACCESS),
    IOCTL_XJUSB_RESET_PORT = CtlCode(FILE_DEVICE_UNKNOWN, 0x809, METHOD_NEITHER, FILE_ANY_ACCESS),
    IOCTL_XJUSB_GET_PENDING_BYTES =
        CtlCode(FILE_DEVICE_UNKNOWN, 0x80A, METHOD_BUFFERED, FILE_ANY_ACCESS),
    IOCTL_XJUSB_GET_DATA_STATUS =
        CtlCode(FILE_DEVICE_UNKNOWN, 0x80B, METHOD_BUFFERED, FILE_ANY_ACCESS),
    IOCTL_XJUSB_SET_POOL_SIZE =
        CtlCode(FILE_DEVICE_UNKNOWN, 0x80C, METHOD_BUFFERED, FILE_ANY_ACCESS),
    IOCTL_XJUSB_GET_PIPE_MODE =
        CtlCode(FILE_DEVICE_UNKNOWN, 0x80D, METHOD_BUFFERED, FILE_ANY_ACCESS),
    IOCTL_XJUSB_CYCLE_PORT = CtlCode(FILE_DEVICE_UNKNOWN, 0x80E, METHOD_NEITHER, FILE_ANY_ACCESS),
};

constexpr std::uint32_t ToCode(XjUsbIoctl code) {
    return static_cast<std::uint32_t>(code);
}

static_assert(ToCode(XjUsbIoctl::IOCTL_XJUSB_READ_STATUS) == 0x222004);
static_assert(ToCode(XjUsbIoctl::IOCTL_XJUSB_SEND_COMMAND) == 0x222008);
static_assert(ToCode(XjUsbIoctl::IOCTL_XJUSB_CANCEL_DATA) == 0x22200F);
static_assert(ToCode(XjUsbIoctl::IOCTL_XJUSB_RESET_DATA_PIPE) == 0x222013);
static_assert(ToCode(XjUsbIoctl::IOCTL_XJUSB_ABORT_STATUS_PIPE) == 0x222017);
static_assert(ToCode(XjUsbIoctl::IOCTL_XJUSB_RESET_STATUS_PIPE) == 0x22201B);
static_assert(ToCode(XjUsbIoctl::IOCTL_XJUSB_ABORT_COMMAND_PIPE) == 0x22201F);
static_assert(ToCode(XjUsbIoctl::IOCTL_XJUSB_RESET_COMMAND_PIPE) == 0x222023);
static_assert(ToCode(XjUsbIoctl::IOCTL_XJUSB_RESET_PORT) == 0x222027);
static_assert(ToCode(XjUsbIoctl::IOCTL_XJUSB_GET_PENDING_BYTES) == 0x222028);
static_assert(ToCode(XjUsbIoctl::IOCTL_XJUSB_GET_DATA_STATUS) == 0x22202C);
static_assert(ToCode(XjUsbIoctl::IOCTL_XJUSB_SET_POOL_SIZE) == 0x222030);
static_assert(ToCode(XjUsbIoctl::IOCTL_XJUSB_GET_PIPE_MODE) == 0x222034);
static_assert(ToCode(XjUsbIoctl::IOCTL_XJUSB_CYCLE_PORT) == 0x22203B);

}  // namespace orv::driver
