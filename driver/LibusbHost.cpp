/*
 * Finds a USB printer through libusb hotplug events and keeps at most one started device, which
 * clients share. One thread runs libusb's event loop; the hotplug callback only queues a
 * referenced device and wakes a second thread, which opens, starts and removes printers. The event
 * queue, the stop flag and the attached device are shared under one mutex, which is not held
 * during the slow USB work. Shutdown withdraws the callback, lets the worker remove the device and
 * end, and then drops the events still queued.
 */
#include "driver/LibusbBus.h"

#include <libusb.h>

#include <stdexcept>
#include <string>

#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Messages.h"

namespace orv::driver {

namespace {

// What the host tells the user.
constexpr int kStrUsbNoHotplug = 62200;
constexpr int kStrUsbUnreadable = 62201;
constexpr int kStrUsbOpenFailed = 62202;
constexpr int kStrUsbStartFailed = 62203;
constexpr int kStrUsbRemoveFailed = 62204;

}  // namespace

// ---- context ---------------------------------------------------------------

LibusbContext::LibusbContext() {
    const int rc = libusb_init(&m_context);
    if (rc != LIBUSB_SUCCESS) {
        // A throw here leaves no thread behind, because the event thread starts only after
        // libusb_init has succeeded.
        throw std::runtime_error(std::string("libusb: ") + libusb_error_name(rc));
    }
    // Hotplug callbacks and asynchronous completions are delivered only while some thread handles
    // libusb events. libusb takes the stop flag as a plain int pointer, hence the __atomic
    // builtins around it.
    m_events = std::thread([this] {
        while (__atomic_load_n(&m_stop, __ATOMIC_ACQUIRE) == 0) {
            libusb_handle_events_completed(m_context, &m_stop);
        }
    });
}

LibusbContext::~LibusbContext() {
    __atomic_store_n(&m_stop, 1, __ATOMIC_RELEASE);
    // Setting the flag does not wake a thread blocked in event handling; the interrupt does. The
    // join must come before libusb_exit, which frees the context that thread uses.
    libusb_interrupt_event_handler(m_context);
    m_events.join();
    libusb_exit(m_context);
}

// ---- host ------------------------------------------------------------------

struct LibusbHost::Attached {
    // Takes its own reference, apart from the one a queued event carries, so usbDevice stays valid
    // for the comparison in depart.
    explicit Attached(libusb_device* d) : usbDevice(libusb_ref_device(d)) {}
    ~Attached() {
        device.reset();  // before the bus it calls into
        bus.reset();
        libusb_unref_device(usbDevice);
    }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

    libusb_device* usbDevice;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::unique_ptr<LibusbBus> bus;
    std::unique_ptr<XjUsbDevice> device;
};

LibusbHost::LibusbHost(LibusbHostSettings settings)
    : LibusbHost(settings, orv::Context::Default()) {}

LibusbHost::LibusbHost(LibusbHostSettings settings, orv::Context& context)
    : m_settings(settings), m_messages(context) {
    m_worker = std::thread([this] { run(); });
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        report(kStrUsbNoHotplug, 0, 0, LIBUSB_ERROR_NOT_SUPPORTED);
    } else {
        // LIBUSB_HOTPLUG_ENUMERATE reports devices that are already plugged in from within this
        // call, so HotplugCallback locks m_mutex before the constructor returns; holding the mutex
        // here would deadlock.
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
        if (!m_hotplugRegistered) {
            report(kStrUsbNoHotplug, 0, 0, rc);
        }
    }
}

LibusbHost::~LibusbHost() {
    if (m_hotplugRegistered) {
        libusb_hotplug_deregister_callback(m_context.get(), m_hotplugHandle);
    }
    {
        // Changed under the mutex so that the worker cannot test its condition, miss the change
        // and then sleep through the notification.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
    }
    m_worker.join();
    // The worker has ended, and each event it did not take still owns a device reference.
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
    // The reference keeps the device valid until the worker gets to it; run or the destructor
    // gives it back.
    host->m_events.push_back(
        {event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, libusb_ref_device(device)});
    host->m_wake.notify_all();
    // A nonzero return would make libusb deregister the callback.
    return 0;
}

void LibusbHost::report(int id, std::uint16_t vendor, std::uint16_t product, int error) const {
    const std::string cause = error < 0
                                  ? libusb_error_name(error)
                                  : orv::FormatC("status 0x%08X", static_cast<unsigned>(error));
    // The text for missing hotplug support takes the cause alone, the others vendor, product and
    // cause, so the placeholders in the loaded strings must match.
    const std::string text =
        id == kStrUsbNoHotplug
            ? orv::FormatC(m_messages.LoadString(id).c_str(), cause.c_str())
            : orv::FormatC(m_messages.LoadString(id).c_str(), vendor, product, cause.c_str());
    m_messages.PostMessage(text, MB_OK | MB_ICONWARNING);
}

bool LibusbHost::accepts(libusb_device* device, std::uint16_t& vendor,
                         std::uint16_t& product) const {
    libusb_device_descriptor desc{};
    int rc = libusb_get_device_descriptor(device, &desc);
    if (rc != LIBUSB_SUCCESS) {
        report(kStrUsbUnreadable, 0, 0, rc);
        return false;
    }
    vendor = desc.idVendor;
    product = desc.idProduct;
    // A configured id replaces the printer class test, and an id of 0 matches anything: vendor
    // 0x1234 with product 0 accepts every product of that vendor.
    if (m_settings.vendorId || m_settings.productId) {
        return (!m_settings.vendorId || desc.idVendor == m_settings.vendorId) &&
               (!m_settings.productId || desc.idProduct == m_settings.productId);
    }
    libusb_config_descriptor* config = nullptr;
    rc = libusb_get_config_descriptor(device, 0, &config);
    if (rc != LIBUSB_SUCCESS) {
        report(kStrUsbUnreadable, vendor, product, rc);
        return false;
    }
    // The counts are tested first because either array may be empty.
    const bool printer = config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0 &&
                         config->interface[0].altsetting[0].bInterfaceClass == LIBUSB_CLASS_PRINTER;
    libusb_free_config_descriptor(config);
    return printer;
}

// Runs on the worker thread only, as depart does, so m_attached cannot change between the check
// here and the assignment at the end, although the lock is dropped in between. A second printer is
// ignored while one is attached.
void LibusbHost::arrive(libusb_device* device) {
    {
        std::lock_guard lock(m_mutex);
        if (m_attached) {
            return;
        }
    }
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    if (!accepts(device, vendor, product)) {
        return;
    }
    libusb_device_handle* handle = nullptr;
    const int rc = libusb_open(device, &handle);
    if (rc != LIBUSB_SUCCESS) {
        report(kStrUsbOpenFailed, vendor, product, rc);
        return;
    }
    auto attached = std::make_shared<Attached>(device);
    attached->vendor = vendor;
    attached->product = product;
    attached->bus = std::make_unique<LibusbBus>(handle);
    attached->device = std::make_unique<XjUsbDevice>(*attached->bus, m_settings.device);
    const NTSTATUS started = attached->device->start();
    if (!NtSuccess(started)) {
        // A printer that does not start is not driven; it is tried again
        // when it arrives again.
        const int error = attached->bus->lastError();
        report(kStrUsbStartFailed, vendor, product, error < 0 ? error : static_cast<int>(started));
        attached->device->remove();
        return;
    }
    std::lock_guard lock(m_mutex);
    // Published only after a successful start, so device() does not hand out a printer that failed
    // to start.
    m_attached = std::move(attached);
}

void LibusbHost::depart(libusb_device* device) {
    std::shared_ptr<Attached> attached;
    {
        std::lock_guard lock(m_mutex);
        if (!m_attached || m_attached->usbDevice != device) {
            return;
        }
        // Once moved out, device() returns null at once, and remove can wait for outstanding
        // requests without holding the mutex.
        attached = std::move(m_attached);
    }
    attached->device->surpriseRemove();
    const NTSTATUS removed = attached->device->remove();
    if (!NtSuccess(removed)) {
        report(kStrUsbRemoveFailed, attached->vendor, attached->product, static_cast<int>(removed));
    }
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
    // The printer may still be plugged in here, so surpriseRemove is not used; remove itself
    // refuses new requests and waits for the running ones.
    if (attached) {
        attached->device->remove();
    }
}

}  // namespace orv::driver
