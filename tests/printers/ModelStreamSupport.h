#pragma once
// Runs a printer model's job through the print-file port "PRN" and hands back
// the bytes that reached the file, for the models' golden-stream tests.

#include <functional>
#include <string>

#include "PrinterTestSupport.h"
#include "platform/File.h"
#include "platform/Profile.h"
#include "printers/PrinterPrompts.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

namespace orv::test {

inline Bytes BytesOf(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) {
        b.push_back(static_cast<std::uint8_t>(x));
    }
    return b;
}

inline Bytes BytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

inline void Append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Sets the printer name and its port to "PRN"; the job writes through the
// print file the scripted dialog names.
class PrintFileRun {
public:
    explicit PrintFileRun(const std::string& printerName) : m_scope(&m_prompts) {
        WriteProfileString("DigitalPrinter", "PrinterName", printerName);
        WriteProfileString(printerName, "PrinterPortName", "PRN");
    }

    // Opens the printer on the file, runs the job and closes it.
    template <class Printer>
    Bytes Run(Printer& printer, const std::function<void(Printer&)>& job) {
        m_prompts.QueueAnswer((m_dir / "job.prn").string());
        printer.Reopen();
        job(printer);
        printer.Close();
        const std::string file = orv::ReadWholeFile(m_dir / "job.prn");
        return Bytes(file.begin(), file.end());
    }

private:
    TempDir m_dir;
    orv::ScriptedPrompts m_prompts;
    orv::ScopedPrinterPrompts m_scope;
};

}  // namespace orv::test
