#include "driver/LibusbBus.h"

#include <libusb.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace orv::driver {

NTSTATUS LibusbErrorStatus(int error) {
    switch (error) {
        case LIBUSB_SUCCESS:
            return STATUS_SUCCESS;
        case LIBUSB_ERROR_NO_DEVICE:
            return STATUS_DEVICE_REMOVED;
        case LIBUSB_ERROR_NO_MEM:
            return STATUS_INSUFFICIENT_RESOURCES;
        case LIBUSB_ERROR_INVALID_PARAM:
        case LIBUSB_ERROR_NOT_FOUND:
            return STATUS_INVALID_PARAMETER;
        case LIBUSB_ERROR_BUSY:
            return STATUS_INVALID_DEVICE_STATE;
        case LIBUSB_ERROR_INTERRUPTED:
            return STATUS_CANCELLED;
        default:
            return STATUS_UNSUCCESSFUL;
    }
}

NTSTATUS LibusbTransferStatus(int transferStatus) {
    switch (transferStatus) {
        case LIBUSB_TRANSFER_COMPLETED:
            return STATUS_SUCCESS;
        case LIBUSB_TRANSFER_CANCELLED:
            return STATUS_CANCELLED;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return STATUS_DEVICE_REMOVED;
        case LIBUSB_TRANSFER_TIMED_OUT:
            return STATUS_IO_TIMEOUT;
        default:  // error, time-out, stall, overflow
            return STATUS_UNSUCCESSFUL;
    }
}

// ---- bus -------------------------------------------------------------------

struct LibusbBus::Transfer {
    LibusbBus* bus = nullptr;
    // Null (under bus->m_mutex) once the completion has begun: libusb frees
    // the transfer next, and nothing may cancel it any more.
    libusb_transfer* transfer = nullptr;
    UsbPipe pipe = kNoPipe;
    IUsbCompletion* completion = nullptr;  // null: a synchronous transfer
    std::uint64_t serial = 0;              // under bus->m_mutex
    bool done = false;                     // under bus->m_mutex
    NTSTATUS status = STATUS_PENDING;
    std::uint32_t actual = 0;
};

LibusbBus::LibusbBus(libusb_device_handle* handle) : m_handle(handle) {
    // The kernel's own printer driver may hold the interface; it is handed
    // back when the interface is released.
    libusb_set_auto_detach_kernel_driver(m_handle, 1);
}

LibusbBus::~LibusbBus() {
    std::vector<UsbPipe> pipes;
    {
        std::lock_guard lock(m_mutex);
        for (Transfer* t : m_pending) {
            pipes.push_back(t->pipe);
        }
    }
    for (UsbPipe p : pipes) {
        abortPipe(p);
    }
    releaseInterface();
    libusb_close(m_handle);
}

void LibusbBus::releaseInterface() {
    if (m_claimed >= 0) {
        libusb_release_interface(m_handle, m_claimed);
        m_claimed = -1;
    }
}

NTSTATUS LibusbBus::Result(int rc) {
    if (rc < 0) {
        m_lastError.store(rc);
    }
    return LibusbErrorStatus(rc < 0 ? rc : LIBUSB_SUCCESS);
}

NTSTATUS LibusbBus::getDescriptor(std::uint8_t type, std::uint8_t index,
                                  std::span<std::uint8_t> out, std::uint32_t& transferred) {
    transferred = 0;
    const auto length = static_cast<int>(std::min<std::size_t>(out.size(), 0xFFFF));
    const int rc = libusb_get_descriptor(m_handle, type, index, out.data(), length);
    if (rc < 0) {
        return Result(rc);
    }
    transferred = static_cast<std::uint32_t>(rc);
    return STATUS_SUCCESS;
}

NTSTATUS LibusbBus::selectInterface(const UsbInterface& iface,
                                    std::span<const std::uint32_t> /*maxTransfer*/) {
    // libusb has no per-pipe transfer limit; the transport never sends more
    // than the limits it asks for.
    releaseInterface();
    int current = 0;
    int rc = libusb_get_configuration(m_handle, &current);
    if (rc != LIBUSB_SUCCESS) {
        return Result(rc);
    }
    // Setting the configuration again would fail while the kernel's printer
    // driver holds an interface, and a printer is normally already in the
    // configuration wanted. Changing it needs every interface of the old one
    // free of kernel drivers.
    if (current != iface.configurationValue) {
        rc = detachKernelDrivers();
        if (rc == LIBUSB_SUCCESS) {
            rc = libusb_set_configuration(m_handle, iface.configurationValue);
        }
        if (rc != LIBUSB_SUCCESS) {
            return Result(rc);
        }
    }
    // The claim detaches a kernel driver from the interface (auto-detach).
    rc = libusb_claim_interface(m_handle, iface.interfaceNumber);
    if (rc != LIBUSB_SUCCESS) {
        return Result(rc);
    }
    m_claimed = iface.interfaceNumber;
    if (iface.alternateSetting != 0) {
        rc = libusb_set_interface_alt_setting(m_handle, iface.interfaceNumber,
                                              iface.alternateSetting);
        if (rc != LIBUSB_SUCCESS) {
            releaseInterface();
            return Result(rc);
        }
    }
    return STATUS_SUCCESS;
}

int LibusbBus::detachKernelDrivers() {
    libusb_config_descriptor* config = nullptr;
    const int rc = libusb_get_active_config_descriptor(libusb_get_device(m_handle), &config);
    if (rc != LIBUSB_SUCCESS) {
        // An unconfigured device has no interfaces to free.
        return rc == LIBUSB_ERROR_NOT_FOUND ? LIBUSB_SUCCESS : rc;
    }
    int result = LIBUSB_SUCCESS;
    for (int i = 0; i < config->bNumInterfaces && result == LIBUSB_SUCCESS; ++i) {
        if (libusb_kernel_driver_active(m_handle, i) == 1) {
            result = libusb_detach_kernel_driver(m_handle, i);
        }
    }
    libusb_free_config_descriptor(config);
    return result;
}

NTSTATUS LibusbBus::deconfigure() {
    releaseInterface();
    return Result(libusb_set_configuration(m_handle, -1));
}

void LibusbBus::Callback(libusb_transfer* transfer) {
    auto* t = static_cast<Transfer*>(transfer->user_data);
    LibusbBus* bus = t->bus;
    const NTSTATUS status = LibusbTransferStatus(transfer->status);
    const auto actual = static_cast<std::uint32_t>(transfer->actual_length);
    {
        // An abort running now must not reach the transfer freed below; it
        // still waits for this completion to finish.
        std::lock_guard lock(bus->m_mutex);
        t->transfer = nullptr;
    }
    libusb_free_transfer(transfer);
    if (IUsbCompletion* completion = t->completion) {
        completion->onUsbComplete(status, actual);
        std::lock_guard lock(bus->m_mutex);
        bus->m_pending.erase(t);
        delete t;
        bus->m_done.notify_all();
        return;
    }
    std::lock_guard lock(bus->m_mutex);
    t->status = status;
    t->actual = actual;
    t->done = true;
    bus->m_pending.erase(t);
    bus->m_done.notify_all();
}

NTSTATUS LibusbBus::submit(Transfer* t) {
    std::lock_guard lock(m_mutex);
    const int rc = libusb_submit_transfer(t->transfer);
    if (rc != LIBUSB_SUCCESS) {
        return Result(rc);
    }
    t->serial = ++m_serial;
    m_pending.insert(t);
    return STATUS_SUCCESS;
}

void LibusbBus::submitBulkOut(UsbPipe pipe, std::span<const std::uint8_t> data,
                              IUsbCompletion& completion) {
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (!transfer) {
        completion.onUsbComplete(STATUS_INSUFFICIENT_RESOURCES, 0);
        return;
    }
    auto* t = new Transfer{this, transfer, pipe, &completion};
    // libusb takes a mutable buffer for both directions; an OUT transfer only
    // reads it.
    libusb_fill_bulk_transfer(transfer, m_handle, pipe, const_cast<std::uint8_t*>(data.data()),
                              static_cast<int>(data.size()), &LibusbBus::Callback, t,
                              m_transferTimeoutMs.load());
    const NTSTATUS status = submit(t);
    if (!NtSuccess(status)) {
        libusb_free_transfer(transfer);
        delete t;
        completion.onUsbComplete(status, 0);
    }
}

NTSTATUS LibusbBus::syncBulk(UsbPipe pipe, std::uint8_t* data, std::size_t length,
                             std::uint32_t& transferred) {
    transferred = 0;
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (!transfer) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    Transfer t{this, transfer, pipe, nullptr};
    libusb_fill_bulk_transfer(transfer, m_handle, pipe, data, static_cast<int>(length),
                              &LibusbBus::Callback, &t, m_transferTimeoutMs.load());
    const NTSTATUS submitted = submit(&t);
    if (!NtSuccess(submitted)) {
        libusb_free_transfer(transfer);
        return submitted;
    }
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&t] { return t.done; });
    transferred = t.actual;
    return t.status;
}

NTSTATUS LibusbBus::bulkIn(UsbPipe pipe, std::span<std::uint8_t> data, std::uint32_t& transferred) {
    return syncBulk(pipe, data.data(), data.size(), transferred);
}

NTSTATUS LibusbBus::bulkOut(UsbPipe pipe, std::span<const std::uint8_t> data) {
    std::uint32_t transferred = 0;
    return syncBulk(pipe, const_cast<std::uint8_t*>(data.data()), data.size(), transferred);
}

NTSTATUS LibusbBus::abortPipe(UsbPipe pipe) {
    std::unique_lock lock(m_mutex);
    std::vector<std::uint64_t> cancelled;
    for (Transfer* t : m_pending) {
        if (t->pipe == pipe) {
            // A transfer whose completion has begun is only waited for.
            if (t->transfer != nullptr) {
                libusb_cancel_transfer(t->transfer);
            }
            cancelled.push_back(t->serial);
        }
    }
    // Only the transfers pending now are waited for: a completion may start
    // the next one on the same pipe. Serials, not addresses, name them: a new
    // transfer may reuse a finished one's memory.
    std::sort(cancelled.begin(), cancelled.end());
    m_done.wait(lock, [&] {
        return std::none_of(m_pending.begin(), m_pending.end(), [&](const Transfer* t) {
            return std::binary_search(cancelled.begin(), cancelled.end(), t->serial);
        });
    });
    return STATUS_SUCCESS;
}

NTSTATUS LibusbBus::resetPipe(UsbPipe pipe) {
    return Result(libusb_clear_halt(m_handle, pipe));
}

NTSTATUS LibusbBus::resetPort() {
    return Result(libusb_reset_device(m_handle));
}

NTSTATUS LibusbBus::cyclePort() {
    // A reset makes the device enumerate again, which is what a port cycle
    // achieves.
    return Result(libusb_reset_device(m_handle));
}

}  // namespace orv::driver
