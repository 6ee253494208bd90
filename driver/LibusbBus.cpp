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

// ---- context ---------------------------------------------------------------

LibusbContext::LibusbContext() {
    const int rc = libusb_init(&m_context);
    if (rc != LIBUSB_SUCCESS) {
        throw std::runtime_error(std::string("libusb: ") + libusb_error_name(rc));
    }
    m_events = std::thread([this] {
        while (__atomic_load_n(&m_stop, __ATOMIC_ACQUIRE) == 0) {
            libusb_handle_events_completed(m_context, &m_stop);
        }
    });
}

LibusbContext::~LibusbContext() {
    __atomic_store_n(&m_stop, 1, __ATOMIC_RELEASE);
    libusb_interrupt_event_handler(m_context);
    m_events.join();
    libusb_exit(m_context);
}

// ---- bus -------------------------------------------------------------------

struct LibusbBus::Transfer {
    LibusbBus* bus = nullptr;
    libusb_transfer* transfer = nullptr;
    UsbPipe pipe = kNoPipe;
    IUsbCompletion* completion = nullptr;  // null: a synchronous transfer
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

NTSTATUS LibusbBus::getDescriptor(std::uint8_t type, std::uint8_t index,
                                  std::span<std::uint8_t> out, std::uint32_t& transferred) {
    transferred = 0;
    const auto length = static_cast<int>(std::min<std::size_t>(out.size(), 0xFFFF));
    const int rc = libusb_get_descriptor(m_handle, type, index, out.data(), length);
    if (rc < 0) {
        return LibusbErrorStatus(rc);
    }
    transferred = static_cast<std::uint32_t>(rc);
    return STATUS_SUCCESS;
}

NTSTATUS LibusbBus::selectInterface(const UsbInterface& iface,
                                    std::span<const std::uint32_t> /*maxTransfer*/) {
    // libusb has no per-pipe transfer limit; the transport never sends more
    // than the limits it asks for.
    releaseInterface();
    int rc = libusb_set_configuration(m_handle, iface.configurationValue);
    if (rc != LIBUSB_SUCCESS) {
        return LibusbErrorStatus(rc);
    }
    rc = libusb_claim_interface(m_handle, iface.interfaceNumber);
    if (rc != LIBUSB_SUCCESS) {
        return LibusbErrorStatus(rc);
    }
    m_claimed = iface.interfaceNumber;
    if (iface.alternateSetting != 0) {
        rc = libusb_set_interface_alt_setting(m_handle, iface.interfaceNumber,
                                              iface.alternateSetting);
        if (rc != LIBUSB_SUCCESS) {
            releaseInterface();
            return LibusbErrorStatus(rc);
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS LibusbBus::deconfigure() {
    releaseInterface();
    return LibusbErrorStatus(libusb_set_configuration(m_handle, -1));
}

void LibusbBus::Callback(libusb_transfer* transfer) {
    auto* t = static_cast<Transfer*>(transfer->user_data);
    LibusbBus* bus = t->bus;
    const NTSTATUS status = LibusbTransferStatus(transfer->status);
    const auto actual = static_cast<std::uint32_t>(transfer->actual_length);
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
        return LibusbErrorStatus(rc);
    }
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
                              &LibusbBus::Callback, &t, 0);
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
    std::vector<Transfer*> cancelled;
    for (Transfer* t : m_pending) {
        if (t->pipe == pipe) {
            libusb_cancel_transfer(t->transfer);
            cancelled.push_back(t);
        }
    }
    // Only the transfers pending now are waited for: a completion may start
    // the next one on the same pipe.
    m_done.wait(lock, [&] {
        return std::none_of(cancelled.begin(), cancelled.end(),
                            [this](Transfer* t) { return m_pending.count(t) != 0; });
    });
    return STATUS_SUCCESS;
}

NTSTATUS LibusbBus::resetPipe(UsbPipe pipe) {
    return LibusbErrorStatus(libusb_clear_halt(m_handle, pipe));
}

NTSTATUS LibusbBus::resetPort() {
    return LibusbErrorStatus(libusb_reset_device(m_handle));
}

NTSTATUS LibusbBus::cyclePort() {
    // A reset makes the device enumerate again, which is what a port cycle
    // achieves.
    return LibusbErrorStatus(libusb_reset_device(m_handle));
}

// ---- host ------------------------------------------------------------------

struct LibusbHost::Attached {
    explicit Attached(libusb_device* d) : usbDevice(libusb_ref_device(d)) {}
    ~Attached() {
        device.reset();  // before the bus it calls into
        bus.reset();
        libusb_unref_device(usbDevice);
    }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

    libusb_device* usbDevice;
    std::unique_ptr<LibusbBus> bus;
    std::unique_ptr<XjUsbDevice> device;
};

LibusbHost::LibusbHost(LibusbHostSettings settings) : m_settings(settings) {
    m_worker = std::thread([this] { run(); });
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        const int rc = libusb_hotplug_register_callback(
            m_context.get(), LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
            LIBUSB_HOTPLUG_ENUMERATE,
            m_settings.vendorId ? m_settings.vendorId : LIBUSB_HOTPLUG_MATCH_ANY,
            m_settings.productId ? m_settings.productId : LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY,
            [](libusb_context* ctx, libusb_device* device, libusb_hotplug_event event, void* user) {
                return HotplugCallback(ctx, device, static_cast<int>(event), user);
            },
            this, &m_hotplugHandle);
        m_hotplugRegistered = rc == LIBUSB_SUCCESS;
    }
}

LibusbHost::~LibusbHost() {
    if (m_hotplugRegistered) {
        libusb_hotplug_deregister_callback(m_context.get(), m_hotplugHandle);
    }
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
    }
    m_worker.join();
    for (const Event& e : m_events) {
        libusb_unref_device(e.device);
    }
}

std::shared_ptr<XjUsbDevice> LibusbHost::device() const {
    std::lock_guard lock(m_mutex);
    // The device keeps its bus alive for as long as a client holds it.
    return m_attached ? std::shared_ptr<XjUsbDevice>(m_attached, m_attached->device.get())
                      : nullptr;
}

int LibusbHost::HotplugCallback(libusb_context* /*ctx*/, libusb_device* device, int event,
                                void* user) {
    // No blocking libusb call is allowed here: the event goes to the worker.
    auto* host = static_cast<LibusbHost*>(user);
    std::lock_guard lock(host->m_mutex);
    host->m_events.push_back(
        {event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, libusb_ref_device(device)});
    host->m_wake.notify_all();
    return 0;
}

bool LibusbHost::accepts(libusb_device* device) const {
    libusb_device_descriptor desc{};
    if (libusb_get_device_descriptor(device, &desc) != LIBUSB_SUCCESS) {
        return false;
    }
    if (m_settings.vendorId || m_settings.productId) {
        return (!m_settings.vendorId || desc.idVendor == m_settings.vendorId) &&
               (!m_settings.productId || desc.idProduct == m_settings.productId);
    }
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS) {
        return false;
    }
    const bool printer = config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0 &&
                         config->interface[0].altsetting[0].bInterfaceClass == LIBUSB_CLASS_PRINTER;
    libusb_free_config_descriptor(config);
    return printer;
}

void LibusbHost::arrive(libusb_device* device) {
    {
        std::lock_guard lock(m_mutex);
        if (m_attached) {
            return;
        }
    }
    if (!accepts(device)) {
        return;
    }
    libusb_device_handle* handle = nullptr;
    if (libusb_open(device, &handle) != LIBUSB_SUCCESS) {
        return;
    }
    auto attached = std::make_shared<Attached>(device);
    attached->bus = std::make_unique<LibusbBus>(handle);
    attached->device = std::make_unique<XjUsbDevice>(*attached->bus, m_settings.device);
    attached->device->start();
    std::lock_guard lock(m_mutex);
    m_attached = std::move(attached);
}

void LibusbHost::depart(libusb_device* device) {
    std::shared_ptr<Attached> attached;
    {
        std::lock_guard lock(m_mutex);
        if (!m_attached || m_attached->usbDevice != device) {
            return;
        }
        attached = std::move(m_attached);
    }
    attached->device->surpriseRemove();
    attached->device->remove();
}

void LibusbHost::run() {
    for (;;) {
        Event e{};
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_events.empty(); });
            if (m_stopping) {
                break;
            }
            e = m_events.front();
            m_events.pop_front();
        }
        if (e.arrived) {
            arrive(e.device);
        } else {
            depart(e.device);
        }
        libusb_unref_device(e.device);
    }
    std::shared_ptr<Attached> attached;
    {
        std::lock_guard lock(m_mutex);
        attached = std::move(m_attached);
    }
    if (attached) {
        attached->device->remove();
    }
}

}  // namespace orv::driver
