/*
 * Checks how libusb's error codes and transfer statuses turn into the driver's NTSTATUS values,
 * and that a host which finds no matching device offers none.
 */
#include <gtest/gtest.h>
#include <libusb.h>

#include <stdexcept>

#include "driver/LibusbBus.h"

namespace orv::driver {
namespace {

TEST(LibusbBus, LibraryResultsMapToTransportStatuses) {
    // Removal, lack of memory and an unknown entity have statuses of their own; the pipe and
    // time-out errors share the general failure status.
    const std::pair<int, NTSTATUS> errors[] = {
        {LIBUSB_SUCCESS, STATUS_SUCCESS},
        {LIBUSB_ERROR_NO_DEVICE, STATUS_DEVICE_REMOVED},
        {LIBUSB_ERROR_NO_MEM, STATUS_INSUFFICIENT_RESOURCES},
        {LIBUSB_ERROR_NOT_FOUND, STATUS_INVALID_PARAMETER},
        {LIBUSB_ERROR_PIPE, STATUS_UNSUCCESSFUL},
        {LIBUSB_ERROR_TIMEOUT, STATUS_UNSUCCESSFUL},
    };
    for (const auto& [error, status] : errors) {
        EXPECT_EQ(LibusbErrorStatus(error), status) << error;
    }
    // Transfer statuses are numbered separately from the error codes, so they need a mapping of
    // their own.
    const std::pair<int, NTSTATUS> transfers[] = {
        {LIBUSB_TRANSFER_COMPLETED, STATUS_SUCCESS},
        {LIBUSB_TRANSFER_CANCELLED, STATUS_CANCELLED},
        {LIBUSB_TRANSFER_NO_DEVICE, STATUS_DEVICE_REMOVED},
        {LIBUSB_TRANSFER_STALL, STATUS_UNSUCCESSFUL},
        {LIBUSB_TRANSFER_ERROR, STATUS_UNSUCCESSFUL},
    };
    for (const auto& [transfer, status] : transfers) {
        EXPECT_EQ(LibusbTransferStatus(transfer), status) << transfer;
    }
}

// Runs where no printer is attached: the host finds nothing to drive and
// shuts its event thread and worker down cleanly.
TEST(LibusbBus, HostWithoutAPrinterHasNoDevice) {
    LibusbHostSettings settings;
    settings.vendorId = 0xFFFE;  // no real device carries this id
    settings.productId = 0xFFFE;
    try {
        LibusbHost host(settings);
        // The host is destroyed at the end of the try block, so its shutdown is part of the test
        // too.
        EXPECT_EQ(host.device(), nullptr);
    } catch (const std::runtime_error& e) {
        GTEST_SKIP() << "libusb unavailable here: " << e.what();
    }
}

}  // namespace
}  // namespace orv::driver
