#pragma once
// Counts the dots of a RIP file per ink, with histograms of how long the runs
// of set and of unset dots are along the rows, and writes them as a report.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "printengine/RipFile.h"

class IPrinterPrompts;

// Where counting progress goes (the dialog's progress bar).
class IDotCountProgress {
public:
    virtual ~IDotCountProgress() = default;
    virtual void SetRange(int low, int high) = 0;
    virtual void SetPos(int pos) = 0;
};

class CDotCounter {
public:
    static constexpr int kBins = 10;
    using Histogram =
        std::array<std::int64_t, kBins>;  // bin k - 1: runs of k dots; last: 10 or more

    CDotCounter() = default;
    virtual ~CDotCounter();
    CDotCounter(const CDotCounter&) = delete;
    CDotCounter& operator=(const CDotCounter&) = delete;

    void Reset();
    // Opens the file for counting; 1 on success, 0 when it does not open.
    int CountFile(const std::filesystem::path& path);
    // Counts the open file: 1 when done; 0 when no file is open or a chunk is
    // unreadable (the counts are then cleared rather than left partial).
    int Count();

    void SetProgress(IDotCountProgress* progress) { m_progress = progress; }

    int InkCount() const { return m_inkCount; }
    double Area() const { return m_area; }  // square metres
    const std::string& InkName(int ink) const {
        return m_inkNames.at(static_cast<std::size_t>(ink));
    }
    std::int64_t TotalDots(int ink) const { return m_totals.at(static_cast<std::size_t>(ink)); }
    // value 0: runs of unset dots; 1: runs of set dots.
    const Histogram& Runs(int value, int ink) const {
        return (value ? m_setRuns : m_unsetRuns).at(static_cast<std::size_t>(ink));
    }
    const std::filesystem::path& Path() const { return m_path; }

    // Millilitres per square metre of an ink at a drop volume in picolitres.
    double InkMillilitresPerSquareMetre(int ink, int dropPicolitres) const;

    // The report text (CR LF lines).
    std::string ReportText() const;
    // Asks for the report file and writes it; false when cancelled or not written.
    bool SaveReport(IPrinterPrompts& prompts);

    // "%d Dot", "%8.2f KDot" or "%8.2f MDot" by size.
    static std::string FormatDotTotal(std::int64_t dots);

private:
    CRipFile m_file;
    std::filesystem::path m_path;
    int m_inkCount = 0;
    double m_area = 0;
    std::vector<std::string> m_inkNames;
    std::vector<std::int64_t> m_totals;
    std::vector<Histogram> m_unsetRuns;
    std::vector<Histogram> m_setRuns;
    IDotCountProgress* m_progress = nullptr;
};
