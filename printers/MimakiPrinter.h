#pragma once
// The two Mimaki textile models driven through a port with ESC/P2-style raster
// commands and Mimaki's parameter commands: "MiMaki_Tx_1600S" (seven inks) and
// "MiMaki_Tx2_1600" (up to eight). They send the job header, the form feed and
// the reset; channel rows are prepared but refused as unsupported.

#include <array>
#include <span>

#include "printers/PortPrinter.h"

class CMimakiPrinter : public CPortPrinter {
public:
    static constexpr int kJobHeaderBytes = 29;
    static constexpr int kRowHeaderBytes = 27;
    static constexpr int kShortRowHeaderBytes = 21;

    CMimakiPrinter();
    ~CMimakiPrinter() override;

    void Close() override;
    void BeginJob(int rows, int width, int topOffset, int leftOffset) override;
    void PrepareJob(const PrinterJobRecord& record) override;
    void SendChannelLine(const LineDescriptor& line, const BYTE* data) override;
    void EndJob() override;

    // The header of the last job and the row header of the last line offered.
    std::span<const BYTE> JobHeader() const { return m_jobHeader; }
    std::span<const BYTE> LastRowHeader() const {
        return std::span<const BYTE>(m_rowHeader).subspan(m_rowHeaderOffset);
    }

    // The code of a "Band" text: 132, 8, 4, 2, else 255 (the printer's panel).
    static BYTE BandCode(const std::string& band);
    static PrinterInkTable& DefaultInkTable();

protected:
    struct Tx2 {};
    explicit CMimakiPrinter(Tx2);
    // The job length the header announces.
    virtual long long JobLength(const PrinterJobRecord& record) const { return record.rows; }
    void ReadMedia();

private:
    // Per object: shared templates let two printers patch each other's bytes.
    std::array<BYTE, kJobHeaderBytes> m_jobHeader{};
    std::array<BYTE, kRowHeaderBytes> m_rowHeader{};
    std::size_t m_rowHeaderOffset = kRowHeaderBytes - kShortRowHeaderBytes;
};

class CMimakiTx2Printer : public CMimakiPrinter {
public:
    static constexpr int kMaxColors = 8;

    CMimakiTx2Printer();
    ~CMimakiTx2Printer() override;

    int PackBitsLine(const BYTE* src, int length) override;
    int RunLengthPack(int length) override;

    static PrinterInkTable& DefaultInkTable();

protected:
    long long JobLength(const PrinterJobRecord& record) const override {
        return static_cast<long long>(record.rows) + record.topOffset;
    }
};
