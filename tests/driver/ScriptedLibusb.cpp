/*
 * Defines the libusb functions on top of one shared Script, so that a test decides which calls
 * fail and when transfers end. A submitted transfer waits in the pending list until the test
 * completes it, and a cancel merely marks it. The script's mutex guards the lists and the device
 * state, and its condition variable wakes threads that wait for a submit, a cancel or an
 * interrupted event loop. Transfer callbacks and the hook after a free run with the mutex
 * released, on the thread that caused them. Reset belongs between tests, once no transfer or host
 * is left.
 */
#include "ScriptedLibusb.h"

#include <cstdlib>
#include <cstring>
#include <memory>

// The libusb header only declares this type and the two below, so they can be defined here with
// whatever the script needs.
struct libusb_context {
    int unused = 0;
};

// The count is kept but frees nothing at zero: the devices belong to g_printer and g_arrived.
struct libusb_device {
    orv::test::usb::ScriptedDevice scripted;
    int references = 1;
};

struct libusb_device_handle {
    libusb_device* device = nullptr;
    bool autoDetach = false;
};

namespace orv::test::usb {
namespace {

// The printer every handle opened by OpenHandle stands for.
libusb_device g_printer;
// Devices handed to the hot-plug callback; they live until the next Reset.
std::vector<std::unique_ptr<libusb_device>> g_arrived;

// Takes the mutex itself, so it must not be called with it held. Functions that already hold it
// append to calls directly.
void Record(const std::string& call) {
    Script& s = Script::Get();
    std::lock_guard lock(s.mutex);
    s.calls.push_back(call);
}

// Three separate zeroed blocks, which libusb_free_config_descriptor releases again. The setting
// keeps zero endpoints.
libusb_config_descriptor* NewConfig(std::uint8_t interfaceClass) {
    // One interface with one setting of the given class.
    auto* setting = static_cast<libusb_interface_descriptor*>(
        std::calloc(1, sizeof(libusb_interface_descriptor)));
    setting->bInterfaceClass = interfaceClass;
    auto* iface = static_cast<libusb_interface*>(std::calloc(1, sizeof(libusb_interface)));
    iface->altsetting = setting;
    iface->num_altsetting = 1;
    auto* config =
        static_cast<libusb_config_descriptor*>(std::calloc(1, sizeof(libusb_config_descriptor)));
    config->bNumInterfaces = 1;
    // Equals the configuration that Reset makes current.
    config->bConfigurationValue = 1;
    config->interface = iface;
    return config;
}

}  // namespace

// The local static is built on first use, and the language makes that safe when several threads
// arrive at once.
Script& Script::Get() {
    static Script script;
    return script;
}

// Restores the starting state: configuration 1, a kernel driver on interface 0 and failing control
// transfers. Pending transfers are merely forgotten, with neither a callback nor a free, so a test
// should have completed its own by then.
void Script::Reset() {
    std::lock_guard lock(mutex);
    configuration = 1;
    kernelDriverOnInterface0 = true;
    controlResult = LIBUSB_ERROR_PIPE;
    calls.clear();
    pending.clear();
    cancelled.clear();
    afterFree = nullptr;
    devices.clear();
    interrupted = false;
    // Destroys the devices themselves, so a host that still keeps pointers to them has to be gone.
    g_arrived.clear();
}

// The handle is allocated anew for each call and is released by libusb_close.
libusb_device_handle* Script::OpenHandle() {
    return new libusb_device_handle{&g_printer, false};
}

std::vector<std::string> Script::Calls() {
    std::lock_guard lock(mutex);
    return calls;
}

// Returns a copy, which lets CompleteCancelled walk it while Complete removes entries from the
// list itself.
std::vector<libusb_transfer*> Script::Pending() {
    std::lock_guard lock(mutex);
    return pending;
}

// The transfer leaves both lists before its callback runs, because the callback may free it and
// the address may then be used again. The lock is dropped first since libusb_free_transfer takes
// it too. After the callback the transfer must not be touched.
void Script::Complete(libusb_transfer* transfer, libusb_transfer_status status, int actual) {
    {
        std::lock_guard lock(mutex);
        std::erase(pending, transfer);
        cancelled.erase(transfer);
    }
    transfer->status = status;
    transfer->actual_length = actual;
    transfer->callback(transfer);
}

// Ends only the marked transfers; the others stay pending. The mark is read under the lock, which
// is released again because Complete takes it itself.
void Script::CompleteCancelled() {
    for (libusb_transfer* t : Pending()) {
        bool wasCancelled = false;
        {
            std::lock_guard lock(mutex);
            wasCancelled = cancelled.count(t) != 0;
        }
        if (wasCancelled) {
            Complete(t, LIBUSB_TRANSFER_CANCELLED, 0);
        }
    }
}

// Looks at the mark and not at the signal, so a cancel that came earlier returns at once.
// Completing the transfer removes the mark, so the wait has to come before that.
void Script::WaitForCancel(libusb_transfer* transfer) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return cancelled.count(transfer) != 0; });
}

}  // namespace orv::test::usb

using orv::test::usb::Script;

// ---- the libusb calls --------------------------------------------------------------

int libusb_init(libusb_context** ctx) {
    *ctx = new libusb_context;
    return LIBUSB_SUCCESS;
}

void libusb_exit(libusb_context* ctx) {
    delete ctx;
}

const char* libusb_error_name(int code) {
    switch (code) {
        case LIBUSB_SUCCESS:
            return "LIBUSB_SUCCESS";
        case LIBUSB_ERROR_ACCESS:
            return "LIBUSB_ERROR_ACCESS";
        case LIBUSB_ERROR_NO_DEVICE:
            return "LIBUSB_ERROR_NO_DEVICE";
        case LIBUSB_ERROR_BUSY:
            return "LIBUSB_ERROR_BUSY";
        case LIBUSB_ERROR_PIPE:
            return "LIBUSB_ERROR_PIPE";
        case LIBUSB_ERROR_IO:
            return "LIBUSB_ERROR_IO";
        case LIBUSB_ERROR_NOT_SUPPORTED:
            return "LIBUSB_ERROR_NOT_SUPPORTED";
        // Codes not listed, such as LIBUSB_ERROR_NOT_FOUND, share this text. A test that expects
        // another code by name needs a case of its own here.
        default:
            return "LIBUSB_ERROR_OTHER";
    }
}

// Only hot-plug is reported as available; any other capability gives 0.
int libusb_has_capability(uint32_t capability) {
    return capability == LIBUSB_CAP_HAS_HOTPLUG ? 1 : 0;
}

// Handles no transfers: callbacks come from Script::Complete. The call sleeps until it is
// interrupted or *completed is set, and the flag is used up on return, so one interrupt ends one
// call.
int libusb_handle_events_completed(libusb_context* /*ctx*/, int* completed) {
    Script& s = Script::Get();
    std::unique_lock lock(s.mutex);
    // Another thread may set *completed, hence the atomic read. Setting it alone does not wake
    // this wait; a signal on the condition has to follow.
    s.changed.wait(
        lock, [&] { return s.interrupted || __atomic_load_n(completed, __ATOMIC_ACQUIRE) != 0; });
    s.interrupted = false;
    return LIBUSB_SUCCESS;
}

void libusb_interrupt_event_handler(libusb_context* /*ctx*/) {
    Script& s = Script::Get();
    std::lock_guard lock(s.mutex);
    // The flag stays set, so an interrupt that comes before the event loop starts to wait is not
    // lost.
    s.interrupted = true;
    s.changed.notify_all();
}

// With the enumerate flag, each scripted device is announced before the function returns, on the
// caller's thread. The vendor and product filters are ignored, so the callback has to sort out
// devices itself.
int libusb_hotplug_register_callback(libusb_context* ctx, int /*events*/, int flags,
                                     int /*vendor_id*/, int /*product_id*/, int /*dev_class*/,
                                     libusb_hotplug_callback_fn cb_fn, void* user_data,
                                     libusb_hotplug_callback_handle* callback_handle) {
    *callback_handle = 1;
    if ((flags & LIBUSB_HOTPLUG_ENUMERATE) != 0) {
        // Pointers are gathered under the lock and announced after it, since the callback may call
        // functions that take the same mutex.
        std::vector<libusb_device*> arrived;
        {
            Script& s = Script::Get();
            std::lock_guard lock(s.mutex);
            for (const orv::test::usb::ScriptedDevice& d : s.devices) {
                // Each device is a separate allocation, so its address stays the same when the
                // vector grows.
                orv::test::usb::g_arrived.push_back(std::make_unique<libusb_device>(d, 1));
                arrived.push_back(orv::test::usb::g_arrived.back().get());
            }
        }
        for (libusb_device* d : arrived) {
            cb_fn(ctx, d, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, user_data);
        }
    }
    return LIBUSB_SUCCESS;
}

void libusb_hotplug_deregister_callback(libusb_context* /*ctx*/,
                                        libusb_hotplug_callback_handle /*handle*/) {}

libusb_device* libusb_ref_device(libusb_device* dev) {
    ++dev->references;
    return dev;
}

void libusb_unref_device(libusb_device* dev) {
    --dev->references;
}

int libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc) {
    // Zeroing first gives the fields that are not scripted a defined value.
    std::memset(desc, 0, sizeof *desc);
    desc->idVendor = dev->scripted.vendor;
    desc->idProduct = dev->scripted.product;
    desc->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

// The index is ignored, and each call builds a new descriptor that the caller has to free.
int libusb_get_config_descriptor(libusb_device* dev, uint8_t /*config_index*/,
                                 libusb_config_descriptor** config) {
    *config = orv::test::usb::NewConfig(dev->scripted.interfaceClass);
    return LIBUSB_SUCCESS;
}

// The result keeps configuration value 1 even after another configuration was set.
int libusb_get_active_config_descriptor(libusb_device* dev, libusb_config_descriptor** config) {
    return libusb_get_config_descriptor(dev, 0, config);
}

void libusb_free_config_descriptor(libusb_config_descriptor* config) {
    if (config == nullptr) {
        return;
    }
    // Frees from the inside out, because each outer block holds the only pointer to the next one.
    // The casts remove the const that libusb puts on these members.
    std::free(const_cast<libusb_interface_descriptor*>(config->interface->altsetting));
    std::free(const_cast<libusb_interface*>(config->interface));
    std::free(config);
}

int libusb_open(libusb_device* dev, libusb_device_handle** dev_handle) {
    // A scripted failure returns before *dev_handle is written, so the caller gets no handle to
    // close.
    if (dev->scripted.openResult != LIBUSB_SUCCESS) {
        return dev->scripted.openResult;
    }
    *dev_handle = new libusb_device_handle{dev, false};
    return LIBUSB_SUCCESS;
}

void libusb_close(libusb_device_handle* dev_handle) {
    delete dev_handle;
}

libusb_device* libusb_get_device(libusb_device_handle* dev_handle) {
    return dev_handle->device;
}

// Only stored here; libusb_claim_interface acts on it.
int libusb_set_auto_detach_kernel_driver(libusb_device_handle* dev_handle, int enable) {
    dev_handle->autoDetach = enable != 0;
    return LIBUSB_SUCCESS;
}

int libusb_get_configuration(libusb_device_handle* /*dev_handle*/, int* config) {
    Script& s = Script::Get();
    std::lock_guard lock(s.mutex);
    *config = s.configuration;
    return LIBUSB_SUCCESS;
}

int libusb_set_configuration(libusb_device_handle* /*dev_handle*/, int configuration) {
    Script& s = Script::Get();
    std::lock_guard lock(s.mutex);
    // Recorded before the check, so a refused attempt shows up in the calls as well.
    s.calls.push_back("set_configuration " + std::to_string(configuration));
    // As Linux does: no configuration change while a driver holds an interface.
    if (s.kernelDriverOnInterface0) {
        return LIBUSB_ERROR_BUSY;
    }
    s.configuration = configuration;
    return LIBUSB_SUCCESS;
}

int libusb_kernel_driver_active(libusb_device_handle* /*dev_handle*/, int interface_number) {
    Script& s = Script::Get();
    std::lock_guard lock(s.mutex);
    return interface_number == 0 && s.kernelDriverOnInterface0 ? 1 : 0;
}

int libusb_detach_kernel_driver(libusb_device_handle* /*dev_handle*/, int interface_number) {
    Script& s = Script::Get();
    std::lock_guard lock(s.mutex);
    s.calls.push_back("detach " + std::to_string(interface_number));
    // Only interface 0 can have a driver, and a second detach finds none.
    if (interface_number != 0 || !s.kernelDriverOnInterface0) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    s.kernelDriverOnInterface0 = false;
    return LIBUSB_SUCCESS;
}

int libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number) {
    Script& s = Script::Get();
    std::lock_guard lock(s.mutex);
    s.calls.push_back("claim " + std::to_string(interface_number));
    // With automatic detaching the driver is removed as part of the claim, and no "detach" entry
    // is recorded. That is how a test can tell this way from an explicit detach.
    if (interface_number == 0 && s.kernelDriverOnInterface0) {
        if (!dev_handle->autoDetach) {
            return LIBUSB_ERROR_BUSY;
        }
        s.kernelDriverOnInterface0 = false;
    }
    return LIBUSB_SUCCESS;
}

int libusb_release_interface(libusb_device_handle* /*dev_handle*/, int interface_number) {
    orv::test::usb::Record("release " + std::to_string(interface_number));
    return LIBUSB_SUCCESS;
}

int libusb_set_interface_alt_setting(libusb_device_handle* /*dev_handle*/, int interface_number,
                                     int alternate_setting) {
    orv::test::usb::Record("alt " + std::to_string(interface_number) + " " +
                           std::to_string(alternate_setting));
    return LIBUSB_SUCCESS;
}

// Returns the scripted result at once, whatever the request, and leaves the data buffer as it was.
int libusb_control_transfer(libusb_device_handle* /*dev_handle*/, uint8_t /*request_type*/,
                            uint8_t /*bRequest*/, uint16_t /*wValue*/, uint16_t /*wIndex*/,
                            unsigned char* /*data*/, uint16_t /*wLength*/,
                            unsigned int /*timeout*/) {
    Script& s = Script::Get();
    std::lock_guard lock(s.mutex);
    return s.controlResult;
}

int libusb_clear_halt(libusb_device_handle* /*dev_handle*/, unsigned char endpoint) {
    // The endpoint is written in decimal, so 0x81 gives "clear_halt 129".
    orv::test::usb::Record("clear_halt " + std::to_string(endpoint));
    return LIBUSB_SUCCESS;
}

int libusb_reset_device(libusb_device_handle* /*dev_handle*/) {
    orv::test::usb::Record("reset");
    return LIBUSB_SUCCESS;
}

// Zeroed like the original's, but with no room for isochronous packets behind it, as the requested
// number is ignored.
libusb_transfer* libusb_alloc_transfer(int /*iso_packets*/) {
    return static_cast<libusb_transfer*>(std::calloc(1, sizeof(libusb_transfer)));
}

// The memory is released before the hook runs, so the hook sees the moment right after the free.
// The hook is copied under the lock and called without it, which lets it replace afterFree and
// wait on the script.
void libusb_free_transfer(libusb_transfer* transfer) {
    std::free(transfer);
    Script& s = Script::Get();
    std::function<void()> hook;
    {
        std::lock_guard lock(s.mutex);
        hook = s.afterFree;
    }
    if (hook) {
        hook();
    }
}

// Queues the transfer and wakes whoever waits for one. Nothing ends it until the test does, not
// even its own time-out.
int libusb_submit_transfer(libusb_transfer* transfer) {
    Script& s = Script::Get();
    std::lock_guard lock(s.mutex);
    transfer->status = LIBUSB_TRANSFER_COMPLETED;
    s.pending.push_back(transfer);
    s.changed.notify_all();
    return LIBUSB_SUCCESS;
}

int libusb_cancel_transfer(libusb_transfer* transfer) {
    // Reads the transfer, as libusb does: a freed one is caught here.
    const unsigned char endpoint = transfer->endpoint;
    Script& s = Script::Get();
    std::lock_guard lock(s.mutex);
    s.calls.push_back("cancel " + std::to_string(endpoint));
    // Marks the transfer and leaves it pending; the signal releases WaitForCancel. The callback
    // with the cancelled status comes later, from CompleteCancelled.
    s.cancelled.insert(transfer);
    s.changed.notify_all();
    return LIBUSB_SUCCESS;
}
