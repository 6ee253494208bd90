#pragma once
// Status values the transport hands to its client. They keep the numeric values
// of the device interface the printer-side library was written against, so a
// client can compare them with the codes it already knows.

#include <cstdint>

namespace orv::driver {

using NTSTATUS = std::int32_t;

namespace detail {
constexpr NTSTATUS Status(std::uint32_t bits) {
    return static_cast<NTSTATUS>(bits);
}
}  // namespace detail

inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_PENDING = detail::Status(0x00000103u);
inline constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = detail::Status(0x80000005u);
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = detail::Status(0xC0000001u);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = detail::Status(0xC000000Du);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = detail::Status(0xC0000010u);
inline constexpr NTSTATUS STATUS_DELETE_PENDING = detail::Status(0xC0000056u);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = detail::Status(0xC000009Au);
inline constexpr NTSTATUS STATUS_CANCELLED = detail::Status(0xC0000120u);
inline constexpr NTSTATUS STATUS_DEVICE_CONFIGURATION_ERROR = detail::Status(0xC0000182u);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = detail::Status(0xC0000184u);
inline constexpr NTSTATUS STATUS_INVALID_BUFFER_SIZE = detail::Status(0xC0000206u);
inline constexpr NTSTATUS STATUS_DEVICE_REMOVED = detail::Status(0xC00002B6u);
// A transfer that moved fewer bytes than it carried.
inline constexpr NTSTATUS STATUS_DATA_ERROR = detail::Status(0xC000003Eu);
// A transfer the device did not take within the transfer time-out.
inline constexpr NTSTATUS STATUS_IO_TIMEOUT = detail::Status(0xC00000B5u);

// Warnings (0x8...) count as failures too: only the success and informational
// ranges are good, which is what the client tests.
constexpr bool NtSuccess(NTSTATUS status) {
    return status >= 0;
}

}  // namespace orv::driver
