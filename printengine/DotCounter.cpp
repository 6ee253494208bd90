/*
 * Reads an open RIP file one chunk per row and ink, and tallies the set dots and the run lengths
 * from which the ink use and the report are worked out. CountFile has to succeed before Count, and
 * it clears earlier results. ReportText and the ink figure then use what the last Count left.
 */
#include "printengine/DotCounter.h"

#include <algorithm>

#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/SafeWrite.h"
#include "printers/PrinterPrompts.h"

CDotCounter::~CDotCounter() {
    m_file.CloseRead();
}

// The path and the progress receiver are kept, so CountFile can set the path before calling this.
void CDotCounter::Reset() {
    m_inkCount = 0;
    m_area = 0;
    m_inkNames.clear();
    m_totals.clear();
    m_unsetRuns.clear();
    m_setRuns.clear();
}

int CDotCounter::CountFile(const std::filesystem::path& path) {
    m_path = path;
    Reset();
    return m_file.Open(path);
}

int CDotCounter::Count() {
    const RipFileHeader* h = m_file.GetHeader();
    if (!m_file.IsReadOpen() || h == nullptr) {
        return 0;
    }
    const int inks = h->m_nChannels;
    m_inkCount = inks;
    // The sides are in millimetres: 1000 by 2000 gives 2 square metres.
    m_area = h->m_dHeight * h->m_dWidth / 1000000.0;
    m_inkNames.assign(h->m_strInkName.begin(), h->m_strInkName.begin() + inks);
    m_totals.assign(static_cast<std::size_t>(inks), 0);
    m_unsetRuns.assign(static_cast<std::size_t>(inks), Histogram{});
    m_setRuns.assign(static_cast<std::size_t>(inks), Histogram{});
    if (m_progress) {
        m_progress->SetRange(0, h->m_nRows);
    }

    // The walk covers the content dots of a row, after its blank left part. A
    // dot is set when any of its bits is (2-bit files carry dot sizes).
    const int bits = h->m_nBitsPerDot;
    const std::int64_t first = h->m_nLeftDots;
    const std::int64_t last = first + h->m_nWidthDots;
    for (int r = 0; r < h->m_nRows; ++r) {
        for (int c = 0; c < inks; ++c) {
            const std::uint8_t* row = m_file.ReadChunk(r, c);
            if (row == nullptr) {
                Reset();
                if (m_progress) {
                    m_progress->SetPos(0);
                }
                return 0;
            }
            auto& total = m_totals[static_cast<std::size_t>(c)];
            Histogram* hist[2] = {&m_unsetRuns[static_cast<std::size_t>(c)],
                                  &m_setRuns[static_cast<std::size_t>(c)]};
            // No run is open yet. Starting afresh for each row and ink keeps runs from joining
            // across rows.
            int current = -1;
            std::int64_t length[2] = {0, 0};
            for (std::int64_t i = first; i < last; ++i) {
                const std::int64_t bit = i * bits;
                // Dot 5 of a 1-bit file is bit 5: byte 0, mask 0x04. In a 2-bit file it starts at
                // bit 10: byte 1, mask 0x30.
                const unsigned mask = bits == 1 ? 0x80u >> (bit % 8) : 0xC0u >> (bit % 8);
                const int value = (row[bit / 8] & mask) != 0 ? 1 : 0;
                total += value;
                if (current < 0) {
                    current = value;
                }
                if (value == current) {
                    ++length[value];
                } else {
                    // The dot that ends one run is the first of the next. For set, set, unset, the
                    // third dot starts the unset length at 1 and files a set run of 2 under index
                    // 1.
                    ++length[value];
                    // A run of 25 goes into the last bin, index 9. A finished run has at least one
                    // dot, so the index can't fall below 0.
                    const std::int64_t finished = std::min<std::int64_t>(length[current], kBins);
                    ++(*hist[current])[static_cast<std::size_t>(finished - 1)];
                    length[current] = 0;
                    current = value;
                }
            }
        }
        if (m_progress) {
            m_progress->SetPos(r);
        }
    }
    if (m_progress) {
        m_progress->SetPos(0);
    }
    return 1;
}

double CDotCounter::InkMillilitresPerSquareMetre(int ink, int dropPicolitres) const {
    if (m_area <= 0) {
        return 0;
    }
    // A millilitre is 1,000,000,000 picolitres: two billion dots of 5 pl on 2 square metres give
    // 5. The total becomes a double before the multiplication, which so can't overflow an integer.
    return static_cast<double>(TotalDots(ink)) * dropPicolitres / (m_area * 1000000000.0);
}

std::string CDotCounter::FormatDotTotal(std::int64_t dots) {
    // The unit changes at 11 thousand, not at one: 10999 is still written in full, and 11000
    // becomes 11.00 KDot, padded to eight places.
    if (dots < 11000) {
        return orv::FormatC("%lld Dot", static_cast<long long>(dots));
    }
    if (dots < 11000000) {
        return orv::FormatC("%8.2f KDot", static_cast<double>(dots) / 1000.0);
    }
    return orv::FormatC("%8.2f MDot", static_cast<double>(dots) / 1000000.0);
}

std::string CDotCounter::ReportText() const {
    std::string text = "Ripfile Name: " + m_path.string() + "\r\n";
    text += "[InkName]:\t";
    for (int bin = 1; bin <= kBins; ++bin) {
        text += orv::FormatC("%8d:\t", bin);
    }
    text += "\r\n";
    for (int ink = 0; ink < m_inkCount; ++ink) {
        // Each ink gets two lines, unset runs first, then set ones.
        for (int value = 0; value < 2; ++value) {
            text += orv::FormatC("[%s]%d:\t\t", m_inkNames[static_cast<std::size_t>(ink)].c_str(),
                                 value);
            for (std::int64_t n : Runs(value, ink)) {
                text += orv::FormatC("%8lld:\t", static_cast<long long>(n));
            }
            text += "\r\n";
        }
    }
    return text;
}

bool CDotCounter::SaveReport(IPrinterPrompts& prompts) {
    FileDialogRequest request;
    request.save = true;
    request.defaultExtension = "dat";
    request.initialPath = (orv::ProgramFolder() / "ripfileinfo.dat").string();
    request.filter = "RipfileInfo File(*.dat)|*.dat||";
    request.promptOverwrite = true;
    const auto path = prompts.AskFile(request);
    if (!path) {
        return false;
    }
    try {
        orv::WriteFileAtomic(*path, ReportText());
    } catch (const CFileException& e) {
        // A file error is shown to the user here, so the caller only learns that nothing was
        // saved.
        ShowFileError(e);
        return false;
    }
    return true;
}
