#pragma once
// The transport's bus over libusb-1.0: the data pipe runs on asynchronous
// transfers, status and commands on bulk transfers that an abort can cancel,
// and LibusbHost follows the printer's arrival and departure.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "driver/IUsbBus.h"
#include "driver/XjUsbDevice.h"

namespace orv {
class Context;
}

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;
struct libusb_transfer;

namespace orv::driver {

// libusb results as the transport's status values.
NTSTATUS LibusbErrorStatus(int error);
NTSTATUS LibusbTransferStatus(int transferStatus);

// One libusb context with a thread that runs its event loop; asynchronous
// transfers complete on that thread.
class LibusbContext {
public:
    // Throws std::runtime_error when libusb cannot be initialised.
    LibusbContext();
    ~LibusbContext();
    LibusbContext(const LibusbContext&) = delete;
    LibusbContext& operator=(const LibusbContext&) = delete;

    libusb_context* get() const { return m_context; }

private:
    libusb_context* m_context = nullptr;
    int m_stop = 0;
    std::thread m_events;
};

class LibusbBus final : public IUsbBus {
public:
    // Takes over an open handle (closed here). The handle's context must run
    // its events (LibusbContext) while transfers are pending.
    explicit LibusbBus(libusb_device_handle* handle);
    ~LibusbBus() override;
    LibusbBus(const LibusbBus&) = delete;
    LibusbBus& operator=(const LibusbBus&) = delete;

    NTSTATUS getDescriptor(std::uint8_t type, std::uint8_t index, std::span<std::uint8_t> out,
                           std::uint32_t& transferred) override;
    NTSTATUS selectInterface(const UsbInterface& iface,
                             std::span<const std::uint32_t> maxTransfer) override;
    NTSTATUS deconfigure() override;
    void submitBulkOut(UsbPipe pipe, std::span<const std::uint8_t> data,
                       IUsbCompletion& completion) override;
    NTSTATUS bulkIn(UsbPipe pipe, std::span<std::uint8_t> data,
                    std::uint32_t& transferred) override;
    NTSTATUS bulkOut(UsbPipe pipe, std::span<const std::uint8_t> data) override;
    NTSTATUS abortPipe(UsbPipe pipe) override;
    NTSTATUS resetPipe(UsbPipe pipe) override;
    NTSTATUS resetPort() override;
    NTSTATUS cyclePort() override;

    // The libusb error of the last call that failed (0 before any), for
    // reports that name it.
    int lastError() const { return m_lastError.load(); }

private:
    struct Transfer;
    static void Callback(libusb_transfer* transfer);
    // The status of a libusb result; a failure is remembered.
    NTSTATUS Result(int rc);
    int detachKernelDrivers();
    NTSTATUS submit(Transfer* t);
    NTSTATUS syncBulk(UsbPipe pipe, std::uint8_t* data, std::size_t length,
                      std::uint32_t& transferred);
    void releaseInterface();

    libusb_device_handle* m_handle;
    int m_claimed = -1;
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::set<Transfer*> m_pending;  // under m_mutex
    std::uint64_t m_serial = 0;     // under m_mutex
    std::atomic<int> m_lastError{0};
};

struct LibusbHostSettings {
    // The printer to drive; 0 accepts any vendor or product. With neither
    // given, a device whose first interface is of the printer class is taken.
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    XjUsbSettings device;
};

// Hot-plug host: an arriving printer gets a bus and a started XjUsbDevice, a
// departing one is surprise-removed and removed. Only one printer is driven at
// a time; another one arriving meanwhile is left alone. Every failure is told
// through the context's message sink with the libusb error's name.
class LibusbHost {
public:
    // Throws std::runtime_error when libusb cannot be initialised.
    explicit LibusbHost(LibusbHostSettings settings = {});
    LibusbHost(LibusbHostSettings settings, orv::Context& context);
    ~LibusbHost();
    LibusbHost(const LibusbHost&) = delete;
    LibusbHost& operator=(const LibusbHost&) = delete;

    // The current device, or null. It stays usable (answering that it is
    // being deleted) after the printer leaves, for as long as it is held.
    std::shared_ptr<XjUsbDevice> device() const;

private:
    struct Attached;
    struct Event {
        bool arrived;
        libusb_device* device;
    };
    static int HotplugCallback(libusb_context* ctx, libusb_device* device, int event, void* user);
    bool accepts(libusb_device* device, std::uint16_t& vendor, std::uint16_t& product) const;
    void report(int id, std::uint16_t vendor, std::uint16_t product, int error) const;
    void arrive(libusb_device* device);
    void depart(libusb_device* device);
    void run();

    LibusbHostSettings m_settings;
    orv::Context& m_messages;
    LibusbContext m_context;
    int m_hotplugHandle = 0;
    bool m_hotplugRegistered = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Event> m_events;  // under m_mutex
    bool m_stopping = false;     // under m_mutex
    std::shared_ptr<Attached> m_attached;
    std::thread m_worker;
};

}  // namespace orv::driver
