/*
 * Carries a printer's bytes to one of three targets: a network socket, a print file or a device.
 * OpenPort picks the target from the port name, WriteRaw sends each piece to whichever is open,
 * and ClosePort releases it. Opening errors are thrown, but writing errors are recorded and clear
 * m_active. From then on WriteRaw drops its input, and ClosePort abandons a print file instead of
 * keeping it.
 */
#include "printers/PortPrinter.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/Errors.h"
#include "platform/LockedFiles.h"
#include "platform/Profile.h"
#include "printers/PrinterPrompts.h"
#include "printers/SocketEx.h"

namespace {

struct PortDefault {
    const char* name;
    const char* path;
};

// Printer ports by name, each overridable in the section "PortDevices".
constexpr std::array<PortDefault, 8> kPortDefaults{{
    {"LPT1", "/dev/usb/lp0"},
    {"LPT2", "/dev/usb/lp1"},
    {"LPT3", "/dev/usb/lp2"},
    {"LPT4", "/dev/usb/lp3"},
    {"Card", "/dev/usb/lp4"},
    {"Com1", "/dev/ttyS0"},
    {"Com2", "/dev/ttyS1"},
    {"Com3", "/dev/ttyS2"},
}};

}  // namespace

CPortPrinter::CPortPrinter(orv::Context& context) : CPrinterBase(context) {}

// The writer must stop before the port closes, or it could still write to a descriptor that is
// already closed.
CPortPrinter::~CPortPrinter() {
    StopWriter();
    ClosePort();
}

// Names are compared exactly, so "Com1" is found and "COM1" is not. The built-in path is only the
// default for the profile entry; an empty result means that the name is not in the table.
std::optional<std::string> CPortPrinter::DevicePath(const std::string& portName) {
    for (const PortDefault& p : kPortDefaults) {
        if (portName == p.name) {
            return GetProfileString("PortDevices", p.name, p.path);
        }
    }
    return std::nullopt;
}

void CPortPrinter::Open(const PrinterOpenInfo& info, int width, int ringSize) {
    CPrinterBase::Open(info, width, ringSize);
    OpenPort();
}

void CPortPrinter::Close() {
    // The base class closes first, while the port is still open. ClosePort then reads m_active and
    // m_stop to settle what becomes of a print file.
    CPrinterBase::Close();
    ClosePort();
}

void CPortPrinter::Abort() {
    // Whatever is still queued is not wanted: a print file is dropped.
    m_stop = 1;
    // Close is virtual, so a derived printer's own Close runs here as well.
    Close();
}

void CPortPrinter::OpenPort() {
    if (!m_realOutput) {
        return;
    }
    // Releases whatever an earlier Open left, so that opening twice does not leak a descriptor or
    // socket.
    ClosePort();
    m_bytesWritten = 0;
    // This helper does not return: it marks the printer inactive and throws. The code after each
    // call relies on that, for example when it dereferences the device path.
    auto fail = [this](const char* text) {
        m_active = 0;
        throw PrinterTextError(text);
    };
    if (m_portName == "PRN") {
        m_toFile = 1;
        FileDialogRequest request;
        request.save = true;
        request.defaultExtension = "prn";
        request.initialPath = m_printerName + ".prn";
        request.filter = "Prn Files (*.prn)|*.prn||";
        request.promptOverwrite = true;
        const auto path = PrinterPrompts(m_context).AskFile(request);
        if (!path) {
            // Cancelling the file dialog ends the opening too, but as a user break and not as a
            // port error.
            m_active = 0;
            throw ErrorId(kErrUserBreak);
        }
        try {
            m_printFile = std::make_unique<orv::SafeFileWriter>(*path);
        } catch (const CFileException&) {
            fail("failed create pinterport");
        }
        return;
    }
    m_toFile = 0;
    if (m_portName == "NIC") {
        const auto profile = m_context.Profile();
        const std::string address =
            profile->GetProfileString("DigitalPrinter", "PrinterIPAddress", kDefaultPrinterAddress);
        const int port =
            profile->GetProfileInt("DigitalPrinter", "PrinterPortNumber", kDefaultPrinterPort);
        // An error thrown by Create or Connect keeps its own text, while a result other than 1
        // becomes "Connect Failed". Both ways close the socket here, because m_network is not yet
        // set and ClosePort would pass it by.
        try {
            m_socket.Create(1);
            if (m_socket.Connect(address, port) == 1) {
                m_network = true;
                return;
            }
        } catch (const PrinterTextError&) {
            m_socket.Close();
            m_active = 0;
            throw;
        }
        m_socket.Close();
        fail("Connect Failed");
    }
    const auto device = DevicePath(m_portName);
    if (!device) {
        fail("failed create pinterport");
    }
    // O_NONBLOCK keeps a busy printer from holding up the open or a write; WriteDevice does the
    // waiting with poll. O_NOCTTY stops a serial port from becoming the controlling terminal.
    m_device =
        orv::OpenNamedFile(*device, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0, nullptr);
    if (m_device < 0) {
        fail("failed create pinterport");
    }
}

// Each target is marked as gone once released, so a further call, such as the destructor's after
// Close, finds nothing to do.
void CPortPrinter::ClosePort() {
    if (m_network) {
        m_socket.Close();
        m_network = false;
    }
    if (m_printFile) {
        // A print file holds a whole job or nothing.
        try {
            if (m_active.load() && !m_stop.load()) {
                m_printFile->Commit();
            } else {
                m_printFile->Abandon();
            }
        } catch (const CFileException& e) {
            // The job's last bytes or the file's name did not reach the disk.
            RecordError(e.Text());
            m_active = 0;
        }
        m_printFile.reset();
    }
    if (m_device >= 0) {
        ::close(m_device);
        m_device = -1;
    }
}

void CPortPrinter::WriteRaw(const BYTE* data, int length) {
    if (!m_realOutput || length <= 0 || !m_active.load()) {
        return;  // after a failure the queued bytes are dropped
    }
    if (m_network) {
        if (m_socket.SendAll(data, length, m_timeouts.sendSeconds, MoreQueued()) == -1) {
            RecordError(m_socket.LastErrorText());
            m_active = 0;
        }
        return;
    }
    if (m_printFile) {
        try {
            m_printFile->Write(data, static_cast<std::size_t>(length));
            m_bytesWritten += static_cast<std::uint64_t>(length);
        } catch (const CFileException&) {
            RecordError("failed write printerport");
            m_active = 0;
        }
        return;
    }
    if (m_device >= 0) {
        WriteDevice(data, length);
    }
}

// Writes in rounds, since a non-blocking device may take only part of the data. Each round uses up
// one attempt, even a successful one, and its timeout is worked out from the bytes still left. If
// 4096 of 10000 bytes go out, the next round waits the constant plus 5904 times the per-byte
// share.
void CPortPrinter::WriteDevice(const BYTE* data, int length) {
    std::size_t left = static_cast<std::size_t>(length);
    for (int attempt = 0; attempt < m_timeouts.attempts && left > 0; ++attempt) {
        const auto timeout =
            m_timeouts.constant + m_timeouts.perByte * static_cast<long long>(left);
        pollfd p{m_device, POLLOUT, 0};
        int ready = 0;
        // A signal that interrupts the wait does not cost an attempt; the wait starts again with
        // the full timeout.
        do {
            ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
        } while (ready < 0 && errno == EINTR);
        // A timeout, a poll error or an event without POLLOUT uses up the attempt without writing.
        if (ready <= 0 || (p.revents & POLLOUT) == 0) {
            continue;
        }
        const ssize_t n = ::write(m_device, data, left);
        // A failed write leaves the pointer and the count alone, so the next round offers the same
        // bytes again.
        if (n > 0) {
            data += n;
            left -= static_cast<std::size_t>(n);
            m_bytesWritten += static_cast<std::uint64_t>(n);
        }
    }
    // Bytes left after the last attempt make the whole call a failure, although the device may
    // already have taken the first part.
    if (left > 0) {
        RecordError("failed write printerport");
        m_active = 0;
    }
}
