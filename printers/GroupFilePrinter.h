#pragma once
// A virtual printer that writes every ink channel of a job as a two-level
// TIFF and a layer group file listing them as the layers of one document, so
// the halftoned separations can be opened in the layer editor. The files
// appear only when the job ends well: until then they are kept in a hidden
// folder beside the chosen group file.

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "printers/PortPrinter.h"

class CImageFile;

class CGroupFilePrinter : public CPortPrinter {
public:
    static constexpr int kMaxColors = 10;

    explicit CGroupFilePrinter(orv::Context& context = orv::Context::Default());
    ~CGroupFilePrinter() override;

    void Open(const PrinterOpenInfo& info, int width, int ringSize) override;
    void Close() override;
    void Abort() override;
    void BeginJob(int rows, int width, int topOffset, int leftOffset) override;
    void SendChannelLine(const LineDescriptor& line, const BYTE* data) override;
    void EndJob() override;

    // The group file of the last job (empty before one was chosen).
    const std::filesystem::path& GroupPath() const { return m_groupPath; }
    // The TIFF of a channel (0-based) of a group file D/F.group: D/F<n>.tif.
    static std::filesystem::path ChannelPath(const std::filesystem::path& group, int channel);

    static PrinterInkTable& DefaultInkTable();

private:
    void WriteRow(int channel, const BYTE* packed, std::size_t bytes);
    // Moves the staged files over the targets: all of them, or none and the
    // old files as they were.
    void CommitFiles(const std::vector<std::filesystem::path>& targets);
    // Removes the files of an unfinished job; finished files stay.
    void DiscardJob();

    std::filesystem::path m_groupPath;
    std::filesystem::path m_stageFolder;
    std::array<std::unique_ptr<CImageFile>, kMaxColors> m_writers;
    std::array<int, kMaxColors> m_rowsWritten{};
    std::vector<BYTE> m_row;    // one TIFF row, padded to 32 bits
    std::vector<BYTE> m_blank;  // the packed blank row
    bool m_jobOpen = false;
};
