#pragma once
// The Mutoh command-language models: a block of the printer's own set-up
// commands, then HP RTL raster data sent plane by plane, one row of all
// channels kept back until the next row starts. "Mutoh" patches a fixed
// command template; "Mutoh8000" builds its block from resolution and dot mode.

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "printers/PortPrinter.h"
#include "printers/RowPacking.h"

// The row transfer the RTL models share: per channel a slot holding the
// packed plane of the row being collected; a new row sends every plane of
// the rows before it.
class CRtlRowPrinter : public CPortPrinter {
public:
    ~CRtlRowPrinter() override;

    void SendChannelLine(const LineDescriptor& line, const BYTE* data) override;
    int PackBitsLine(const BYTE* src, int length) override;
    int RunLengthPack(int length) override;

    int IncompleteJob() const { return m_incomplete ? 1 : 0; }

protected:
    enum class LengthText {
        Padded,     // every plane length as "%5u"
        BlankOnly,  // the blank row's length padded, data lengths plain
        Plain,      // every length plain; an empty plane is sent with length 0
    };

    CRtlRowPrinter(LengthText lengths, bool packTimesBits,
                   std::initializer_list<std::uint8_t> lowered, orv::ForbiddenCounts forbidden);

    // Blank row, empty slots and row 0, at the end of every job's preparation.
    void PrepareRows();
    // Sends every row from the current one up to (not including) row.
    void TransferRowsUpTo(int row);
    // The complete-job ending of the mode-built models: rows flushed and the
    // raster ended only when the job reached its last row.
    void EndCompleteJob();
    void QueueText(const std::string& text);
    void QueueOpenCommand(const std::string& text);

    bool m_incomplete = false;

private:
    struct Slot {
        std::vector<BYTE> bytes;
        bool filled = false;
    };
    std::span<const BYTE> PackRow(const BYTE* data, int dots);
    void SendPlane(const Slot& slot, bool last);

    const LengthText m_lengths;
    const bool m_packTimesBits;
    const std::vector<std::uint8_t> m_lowered;
    // Every byte value as it is sent: the lowered ones one less (for models
    // that lower more than three values).
    std::array<std::uint8_t, 256> m_sentByte{};
    const orv::ForbiddenCounts m_forbidden;
    std::vector<Slot> m_slots;
    std::vector<BYTE> m_blank;
};

class CRtlTemplatePrinter : public CRtlRowPrinter {
public:
    static constexpr int kTemplateBytes = 137;

    CRtlTemplatePrinter();
    ~CRtlTemplatePrinter() override;

    void Open(const PrinterOpenInfo& info, int width, int ringSize) override;
    void Close() override;
    void BeginJob(int rows, int width, int topOffset, int leftOffset) override;
    void PrepareJob(const PrinterJobRecord& record) override;
    void EndJob() override;

    // The command template patched for a job record.
    static std::string Template(const PrinterJobRecord& record);
    static PrinterInkTable& DefaultInkTable();
};

class CRtlModePrinter : public CRtlRowPrinter {
public:
    CRtlModePrinter();
    ~CRtlModePrinter() override;

    void Open(const PrinterOpenInfo& info, int width, int ringSize) override;
    void Close() override;
    void BeginJob(int rows, int width, int topOffset, int leftOffset) override;
    void PrepareJob(const PrinterJobRecord& record) override;
    void EndJob() override;

    // The command block for a job record and bits per dot; throws
    // kIdsResolutionNotSupported for a pair the printer has no code for.
    static std::string CommandBlock(const PrinterJobRecord& record, int bitsPerDot);
    static PrinterInkTable& DefaultInkTable();
};
