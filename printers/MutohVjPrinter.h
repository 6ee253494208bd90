#pragma once
// The Mutoh VJ models ("Mutohvj1604", "Mutohvj1618-4", "Mutohvj1618-8",
// "Mutohvj1628-8"): one class over a model table. Each model picks resolution
// and dot levels from its print-mode table, sends its set-up commands and
// transfers RTL rows plane by plane, empty planes with the length 0.

#include <span>
#include <string>

#include "printers/RtlPrinters.h"

struct VjPrintMode {
    int id;
    const char* listEntry;
    int horRes;
    int verRes;
    int passes;
    enum Direction { Uni, Bi, Free } direction;
    bool dotSizeChoice;
    int levels[3];
};

class CMutohVJPrinter : public CRtlRowPrinter {
public:
    enum class Model { VJ1604, VJ1618x4, VJ1618x8, VJ1628x8 };

    explicit CMutohVJPrinter(Model model);
    ~CMutohVJPrinter() override;

    void Open(const PrinterOpenInfo& info, int width, int ringSize) override;
    void Close() override;
    void BeginJob(int rows, int width, int topOffset, int leftOffset) override;
    void PrepareJob(const PrinterJobRecord& record) override;
    void EndJob() override;

    // The model's profile section and printer name.
    static const char* ModelName(Model model);
    static std::span<const VjPrintMode> Modes(Model model);
    static PrinterInkTable& DefaultInkTable(Model model);

    const VjPrintMode& Mode() const { return *m_mode; }
    // The command block of the job prepared last.
    const std::string& CommandBlock() const { return m_block; }

private:
    std::string BuildBlock() const;

    const Model m_model;
    const VjPrintMode* m_mode = nullptr;
    int m_dot = 1;
    int m_overPrintings = 1;
    int m_waveEffect = 0;
    int m_fh = 0;
    int m_ph = 0;
    int m_dh = 0;
    int m_shuffleWidth = 0;
    int m_printerDirection = 2;
    std::string m_block;
};
