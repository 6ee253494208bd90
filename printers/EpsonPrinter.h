#pragma once
// The photo inkjet model driven with ESC/P2 raster commands through a port:
// it sends its 56-byte set-up block at every job, a form feed at the end and
// a reset on closing. Channel rows are not supported by this model.

#include <array>

#include "printers/PortPrinter.h"

class CEpsonPrinter : public CPortPrinter {
public:
    static constexpr int kSetupBytes = 56;

    explicit CEpsonPrinter(orv::Context& context = orv::Context::Default());
    ~CEpsonPrinter() override;

    void BeginJob(int rows, int width, int topOffset, int leftOffset) override;
    void PrepareJob(const PrinterJobRecord& record) override;
    void SendChannelLine(const LineDescriptor& line, const BYTE* data) override;
    void EndJob() override;
    void Close() override;

    // The set-up block for a job record.
    static std::array<BYTE, kSetupBytes> SetupBlock(const PrinterJobRecord& record);

    static PrinterInkTable& DefaultInkTable();
};
