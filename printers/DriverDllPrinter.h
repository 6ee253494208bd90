#pragma once
// The printer of a package printer: hands whole rows of packed dots, all
// channels of a row together, to the driver plug-in its model file names
// (lib<Name>.so in <program folder>/plugins), padding the page with blank
// rows and putting the plug-in's gap between copies printed one after another.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PluginLibrary.h"
#include "printers/PortPrinter.h"
#include "printers/XjpDriverApi.h"

// Points every driver-library printer made from now on for the default
// context at an in-process table instead of a plug-in (tests); null restores
// the plug-ins. The library name
// is still checked first: a printer whose name is refused stays unbound.
void SetDriverLibraryOverride(const XjpFunctionTable* table);

class CDriverDllPrinter : public CPortPrinter {
public:
    // The current printer (DigitalPrinter/"PrinterName") and its "Model".
    explicit CDriverDllPrinter(orv::Context& context = orv::Context::Default());
    // A package printer and model; the profile section stays the current printer's.
    CDriverDllPrinter(const std::string& printerName, const std::string& model,
                      orv::Context& context = orv::Context::Default());
    ~CDriverDllPrinter() override;

    void Open(const PrinterOpenInfo& info, int width, int ringSize) override;
    void Close() override;
    void BeginJob(int rows, int width, int topOffset, int leftOffset) override;
    void SendChannelLine(const LineDescriptor& line, const BYTE* data) override;
    void EndJob() override;
    int LockPrinter() override;
    void FormatResolution(std::string& out) override;
    int UpdateResolution() override;
    int CountLineInk(const LineDescriptor& line, const BYTE* data) override;

    // Shows the plug-in's own set-up (only when bound).
    void DriverSet();

    bool IsBound() const { return m_bound; }
    std::optional<orv::Error> LoadProblem() const override { return m_library.Problem(); }
    int CurrentRow() const { return m_currentRow; }
    int BlocksDone() const { return m_blocksDone; }
    int RowBytes() const { return static_cast<int>(m_rowBytes); }

    // The plug-in file a model file's library name stands for ("Name.dll" or
    // "Name" gives "libName.so"); empty for a name that is not a plain word of
    // letters, digits, '_' and '-'.
    static std::string PluginFileName(std::string_view libraryName);

    static PrinterInkTable& DefaultInkTable();

private:
    void Construct(const std::string& printerName, const std::string& model);
    bool Bind(const std::string& libraryName);
    // Offers one row until the plug-in takes it: true when taken; false when
    // the plug-in failed (the printer then goes inactive) or the job stopped.
    bool HandOver(const std::vector<const unsigned char*>& rows);
    void BlockGap();
    void CopyPacked(int channel, int packedLength);

    orv::PluginLibrary m_library;
    XjpFunctionTable m_fn{};
    bool m_bound = false;
    // Bound, and the plug-in describes a printer this system can drive: the
    // printer is active again for every job, whatever became of the last.
    bool m_usable = false;
    int m_blocksDone = 0;
    int m_taskRows = 0;
    std::size_t m_rowBytes = 0;
    std::vector<std::vector<unsigned char>> m_collect;
    std::vector<unsigned char> m_blank;
    std::vector<const unsigned char*> m_collectRows;
    std::vector<const unsigned char*> m_blankRows;
};
