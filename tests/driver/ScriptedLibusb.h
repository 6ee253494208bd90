#pragma once
// A scripted stand-in of the few libusb calls the bus and the host make,
// linked in place of libusb itself: transfers complete when the test says so
// and on the test's thread, cancels are recorded, the kernel's printer driver
// holds the printer's interface as it does on a real machine, and devices
// arrive as the script lists them. Memory handed out (transfers, descriptors)
// comes from the heap, so AddressSanitizer sees every use after its free.

#include <libusb.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace orv::test::usb {

struct ScriptedDevice {
    std::uint16_t vendor = 0x1234;
    std::uint16_t product = 0x5678;
    std::uint8_t interfaceClass = LIBUSB_CLASS_PRINTER;
    int openResult = LIBUSB_SUCCESS;
};

class Script {
public:
    // The one script of the process; Reset before each test.
    static Script& Get();
    void Reset();

    // ---- the printer behind a handle ----------------------------------------------
    // A handle as libusb_open gives it: configuration 1 active, the kernel's
    // printer driver bound to interface 0.
    libusb_device_handle* OpenHandle();
    int configuration = 1;
    bool kernelDriverOnInterface0 = true;
    // Result of every control transfer (descriptor reads); 0 answers with an
    // empty descriptor.
    int controlResult = LIBUSB_ERROR_PIPE;
    // The calls that change the device, in order ("set_configuration 2", ...).
    std::vector<std::string> Calls();

    // ---- transfers ----------------------------------------------------------------
    // Transfers submitted and not yet completed, in submit order.
    std::vector<libusb_transfer*> Pending();
    // Completes a pending transfer here and now, as the event thread would.
    void Complete(libusb_transfer* transfer, libusb_transfer_status status, int actual);
    // Completes every pending transfer that was cancelled.
    void CompleteCancelled();
    // Returns once libusb_cancel_transfer has been called for the transfer.
    void WaitForCancel(libusb_transfer* transfer);
    // Runs right after a transfer's memory was released.
    std::function<void()> afterFree;

    // ---- devices arriving -------------------------------------------------------------
    std::vector<ScriptedDevice> devices;

    // The stand-in's own side (called by the libusb functions it defines).
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    std::vector<libusb_transfer*> pending;
    std::set<libusb_transfer*> cancelled;
    bool interrupted = false;
};

}  // namespace orv::test::usb
