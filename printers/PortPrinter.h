#pragma once
// The printer that owns a physical output: a TCP connection to a network
// printer ("NIC"), a print file the operator names ("PRN"), or a printer
// device port mapped to a device path by the settings.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/SafeWrite.h"
#include "printers/PrinterBase.h"
#include "printers/SocketEx.h"

// The built-in default of DigitalPrinter/PrinterIPAddress.
inline constexpr const char* kDefaultPrinterAddress = "192.168.1.100";
inline constexpr int kDefaultPrinterPort = 9100;

class CPortPrinter : public CPrinterBase {
public:
    // Device writes: each attempt may take 50 ms per byte plus 2 s before it
    // counts as refused; 20 refused attempts fail the port.
    struct PortTimeouts {
        std::chrono::milliseconds perByte{50};
        std::chrono::milliseconds constant{2000};
        int attempts = 20;
        int sendSeconds = 20;  // network sends
    };

    explicit CPortPrinter(orv::Context& context = orv::Context::Default());
    ~CPortPrinter() override;

    void Open(const PrinterOpenInfo& info, int width, int ringSize) override;
    void Close() override;
    void Abort() override;
    void WriteRaw(const BYTE* data, int length) override;

    void OpenPort();
    void ClosePort();

    int ToFile() const { return m_toFile; }
    // Bytes written to the file or device port (64-bit).
    std::uint64_t BytesWritten() const { return m_bytesWritten.load(); }
    void SetPortTimeouts(const PortTimeouts& t) { m_timeouts = t; }

    // The device path a port name maps to through the settings, or nullopt
    // for a name that is no printer port.
    static std::optional<std::string> DevicePath(const std::string& portName);

    // This printer's network connection (port "NIC"); each printer has its own.
    CSocketEx& Socket() { return m_socket; }

private:
    void WriteDevice(const BYTE* data, int length);

    int m_toFile = 0;
    bool m_network = false;
    int m_device = -1;
    std::unique_ptr<orv::SafeFileWriter> m_printFile;
    std::atomic<std::uint64_t> m_bytesWritten{0};
    PortTimeouts m_timeouts;
    CSocketEx m_socket;
};
