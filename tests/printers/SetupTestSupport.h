#pragma once
// A program folder and an application profile (its "Orvane.ini") of the
// test's own for the printer set-ups, with the files they read: the printer
// list, model files and colour data files.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/Profile.h"
#include "printers/ColorDataFile.h"
#include "support/TempDir.h"

namespace orv::test {

class SetupFolder {
public:
    SetupFolder() : m_previous(AppProfilePtr()) {
        orv::SetProgramFolder(m_dir.path());
        SetAppProfile(std::make_shared<CProfile>(m_dir / "Orvane.ini"));
    }
    ~SetupFolder() {
        SetAppProfile(m_previous);
        orv::SetProgramFolder({});
    }
    SetupFolder(const SetupFolder&) = delete;
    SetupFolder& operator=(const SetupFolder&) = delete;

    const std::filesystem::path& path() const { return m_dir.path(); }
    std::filesystem::path operator/(const std::string& name) const { return m_dir / name; }
    CProfile& Profile() { return *AppProfilePtr(); }

    void Put(const std::string& name, const std::string& text) const {
        std::ofstream(m_dir / name, std::ios::binary) << text;
    }
    void PutPrinters(const std::vector<std::string>& names) const {
        std::string text = std::to_string(names.size()) + "\r\n";
        for (const std::string& n : names) {
            text += n + "\r\n";
        }
        Put("PrinterList.txt", text);
    }
    // A colour data file of the printer with the given inks (used "y",
    // text colour on the last ink named in textInk), two steps each.
    std::string PutColorFile(const std::string& name, const std::string& printer,
                             const std::vector<std::string>& inks, int form = 3,
                             const std::string& textInk = "") const {
        ColorData data;
        data.form = form;
        data.printerName = printer;
        data.paperOffset = form == 3 ? 0.05 : 0.0;
        for (std::size_t i = 0; i < inks.size(); ++i) {
            ColorDataChannel c;
            c.inkName = inks[i];
            c.usedFlag = i % 3 == 2 ? "n" : "y";
            c.textColorFlag = inks[i] == textInk ? "y" : "n";
            c.maximum = 1.0 + 0.1 * static_cast<double>(i);
            c.steps = {{0.5, 0.5 + 0.01 * static_cast<double>(i), 70, 1, 2},
                       {1.0, c.maximum, 50, 3, 4}};
            data.channels.push_back(c);
        }
        const std::filesystem::path path = m_dir / name;
        WriteColorDataFile(path, data, ColorDataLayout::Installer);
        return path.string();
    }

private:
    TempDir m_dir;
    std::shared_ptr<CProfile> m_previous;
};

}  // namespace orv::test
