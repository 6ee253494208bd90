#pragma once
// What the printer transport needs of the USB bus below it: descriptors,
// selecting the interface, bulk transfers and the pipe and port requests. The
// real bus is LibusbBus; tests drive the transport through a scripted bus.

#include <cstdint>
#include <span>

#include "driver/NtStatus.h"
#include "driver/UsbDescriptors.h"

namespace orv::driver {

// A pipe is named by its endpoint address; 0 (the control endpoint, never a
// bulk pipe) means "no pipe".
using UsbPipe = std::uint8_t;
inline constexpr UsbPipe kNoPipe = 0;

// Receives the end of an asynchronous bulk OUT transfer.
class IUsbCompletion {
public:
    virtual void onUsbComplete(NTSTATUS status, std::uint32_t transferred) = 0;

protected:
    ~IUsbCompletion() = default;
};

class IUsbBus {
public:
    virtual ~IUsbBus() = default;

    // Standard GET_DESCRIPTOR from the device (language 0) into out.
    virtual NTSTATUS getDescriptor(std::uint8_t type, std::uint8_t index,
                                   std::span<std::uint8_t> out, std::uint32_t& transferred) = 0;

    // Configures the device with the interface's configuration and selects
    // the interface. maxTransfer holds the largest transfer per pipe, in pipe
    // order (fewer entries leave the rest at the bus's default).
    virtual NTSTATUS selectInterface(const UsbInterface& iface,
                                     std::span<const std::uint32_t> maxTransfer) = 0;

    // Leaves the device unconfigured.
    virtual NTSTATUS deconfigure() = 0;

    // Bulk OUT transfers not taken whole within this many milliseconds end
    // with STATUS_IO_TIMEOUT (0: never). Set before the first transfer.
    virtual void setTransferTimeout(std::uint32_t /*milliseconds*/) {}

    // Starts a bulk OUT transfer. The completion is called exactly once, from
    // any thread, possibly before this returns; data stays valid until then;
    // transferred may be less than the data's size.
    virtual void submitBulkOut(UsbPipe pipe, std::span<const std::uint8_t> data,
                               IUsbCompletion& completion) = 0;

    // Synchronous bulk transfers. An abort of the pipe ends them with
    // STATUS_CANCELLED.
    virtual NTSTATUS bulkIn(UsbPipe pipe, std::span<std::uint8_t> data,
                            std::uint32_t& transferred) = 0;
    virtual NTSTATUS bulkOut(UsbPipe pipe, std::span<const std::uint8_t> data) = 0;

    // Cancels every transfer pending on the pipe and returns once their
    // completions have run.
    virtual NTSTATUS abortPipe(UsbPipe pipe) = 0;
    // Resets the pipe and clears a stall.
    virtual NTSTATUS resetPipe(UsbPipe pipe) = 0;
    virtual NTSTATUS resetPort() = 0;
    virtual NTSTATUS cyclePort() = 0;
};

}  // namespace orv::driver
