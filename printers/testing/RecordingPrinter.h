#pragma once
// A printer that keeps what it is given, for tests of everything that feeds a
// printer: each row as the base packs it, with its row number, channel and
// partner. Its channels, ink names, resolution, dot depth and dot sizes come
// from the profile section named after it, like a real model's set-up.
//
// Profile keys of its section: "Channels" (4), "BitsPerDot" (1),
// "VariableDot" (0), "DotLevel0".."DotLevel2" (1280 each), "InkName%d"
// (C, M, Y, K, LC, LM, LK, OR, B, R), "MaxWidth" (600000), "MaxLength"
// (8000000), and the base's "HorResolution"/"VerResolution".

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "printers/PrinterBase.h"
#include "printers/PrinterRegistry.h"

class CRecordingPrinter : public CPrinterBase {
public:
    // The name it is registered under; no product setting carries it.
    static constexpr const char* kName = "OrvaneTestRecorder";

    struct Row {
        int row = 0;
        int channel = 0;
        int partner = -1;
        std::vector<BYTE> bytes;  // as the base's PackBitsLine left them
    };

    explicit CRecordingPrinter(orv::Context& context = orv::Context::Default());
    ~CRecordingPrinter() override;

    void BeginJob(int rows, int width, int topOffset, int leftOffset) override;
    void SendChannelLine(const LineDescriptor& line, const BYTE* data) override;
    void WriteRaw(const BYTE* data, int length) override;
    void EndJob() override;

    std::vector<Row> Rows() const;
    std::size_t RowCount() const;
    int JobsBegun() const;
    int JobsEnded() const;

private:
    PrinterInkTable m_table;
    mutable std::mutex m_mutex;
    std::vector<Row> m_rows;
    int m_begun = 0;
    int m_ended = 0;
};

// A recording printer whose port fails as a port does when its disk fills or
// its link drops: from a row on (the rows before it go out), or with the last
// bytes of the job as the job ends (kAtEnd). It records the port's error and
// goes inactive.
class CFailingPortPrinter : public CRecordingPrinter {
public:
    static constexpr int kAtEnd = -1;
    static constexpr const char* kError = "failed write printerport";

    CFailingPortPrinter(orv::Context& context, int failingRow);
    void SendChannelLine(const LineDescriptor& line, const BYTE* data) override;
    void EndJob() override;

private:
    void Fail();

    int m_failingRow;
};

// A recording printer that stops before a row of each job and stands there
// until the job is stopped (its stop flag set): a test looks at a print that
// is surely still running, wherever the machine's speed would have taken it.
class CHeldPrinter : public CRecordingPrinter {
public:
    // The name it is registered under; its settings are those of
    // CRecordingPrinter::kName.
    static constexpr const char* kName = "OrvaneTestHeldRecorder";

    // How many of a job's rows go out before it stops, and whether a job of
    // the printers that share the hold stands there.
    struct Hold {
        explicit Hold(int rowsBefore) : rows(rowsBefore) {}
        const int rows;
        std::atomic<bool> holding{false};
    };

    CHeldPrinter(orv::Context& context, std::shared_ptr<Hold> hold);
    void BeginJob(int rows, int width, int topOffset, int leftOffset) override;
    void SendChannelLine(const LineDescriptor& line, const BYTE* data) override;

private:
    std::shared_ptr<Hold> m_hold;
    int m_firstRow = -1;  // the job's first row given, -1 before it
};

// Adds the recording printer to the printer factory under CRecordingPrinter::kName
// while it lives; the profile's DigitalPrinter/PrinterName picks it.
class ScopedRecordingPrinter {
public:
    ScopedRecordingPrinter();
    explicit ScopedRecordingPrinter(orv::Context& context);

private:
    orv::ScopedPrinterRegistration m_registration;
};

// Adds the held printer to the printer factory under CHeldPrinter::kName
// while it lives; every job of the printers it makes stops once that many of
// its rows have gone out.
class ScopedHeldPrinter {
public:
    explicit ScopedHeldPrinter(int rowsBefore);

    // Whether a job stands there.
    bool Holding() const;

private:
    std::shared_ptr<CHeldPrinter::Hold> m_hold;
    orv::ScopedPrinterRegistration m_registration;
};
