#pragma once
// The printer model that hands whole rows of packed dots, all channels of a
// row together, to the printer-client library (our plug-in
// libVEDEzozerAvu.so), which owns the link to the printer. It needs no ring
// and no writer thread: rows go to the library on the producing thread, which
// waits there while the library is busy.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/PluginLibrary.h"
#include "printers/PortPrinter.h"
#include "printers/XjmClientApi.h"

constexpr int kIdsDllLoadError = 61448;  // "DLL  load error!"
constexpr int kIdsLoadServer = 63201;    // start the print server
constexpr int kIdsBadDotSizes = 61202;   // a dot-size table that cannot be used
// The output folder a library writes into cannot be made or written: the
// folder, the system's reason and what to do.
constexpr int kIdsOutputFolderUnusable = 67580;

// Points every client-library printer made from now on for the default
// context at an in-process table instead of the plug-in (tests); null
// restores the plug-in.
void SetClientLibraryOverride(const XjmFunctionTable* table);

class CClientDllPrinter : public CPortPrinter {
public:
    explicit CClientDllPrinter(orv::Context& context = orv::Context::Default());
    ~CClientDllPrinter() override;

    void Open(const PrinterOpenInfo& info, int width, int ringSize) override;
    void Close() override;
    void BeginJob(int rows, int width, int topOffset, int leftOffset) override;
    void SendChannelLine(const LineDescriptor& line, const BYTE* data) override;
    void EndJob() override;
    int LockPrinter() override;
    void UnlockPrinter() override;
    void FormatResolution(std::string& out) override;
    std::string Destination() const override;
    int UpdateResolution() override;
    int CountLineInk(const LineDescriptor& line, const BYTE* data) override;
    int PackBitsLine(const BYTE* src, int length) override;
    // The library's own 2-bit codes, so a RIP file keeps every dot's size.
    int PackRipLine(const BYTE* src, int length) override;
    std::size_t PackRipValues(const std::uint16_t* values, int dots, BYTE* out) const override;

    bool IsBound() const { return m_bound; }
    std::optional<orv::Error> LoadProblem() const override { return m_library.Problem(); }
    int TaskRows() const { return m_taskRows; }
    int CurrentRow() const { return m_currentRow; }
    int RowBytes() const { return static_cast<int>(m_rowBytes); }

    static PrinterInkTable& DefaultInkTable();

private:
    bool Bind();
    std::string LastErrorText();
    // Offers one row until the library takes it: true when taken; false when
    // the library failed (the printer then goes inactive) or the job stopped.
    bool HandOver(const std::vector<const unsigned char*>& rows);
    // The library failed the task: its reason is kept for the job to tell,
    // and the printer goes inactive so that the producers stop.
    void Fail();
    // Packs the low two bits of each 16-bit dot value from dot `skip` on.
    int PackTwoBitCodes(const BYTE* src, std::size_t n, std::size_t skip);
    void CountPackedDots(const BYTE* packed, std::size_t bytes, int counts[3]) const;
    void ReleasePrinter();

    orv::PluginLibrary m_library;
    XjmFunctionTable m_fn{};
    bool m_bound = false;
    // Bound, and the library describes a printer this system can drive: the
    // printer is active again for every job, whatever became of the last.
    bool m_usable = false;
    bool m_taskOpen = false;

    std::size_t m_rowBytes = 0;
    int m_taskRows = 0;
    std::vector<std::vector<unsigned char>> m_collect;
    std::vector<unsigned char> m_blank;
    std::vector<const unsigned char*> m_collectRows;
    std::vector<const unsigned char*> m_blankRows;

    // Dot size (0 small, 1 medium, 2 large) of each 2-bit code, -1 for none;
    // m_singleSize is the size of every dot of a 1-bit printer.
    std::array<int, 4> m_codeSize{-1, 2, 2, 2};
    int m_singleSize = 2;
};
