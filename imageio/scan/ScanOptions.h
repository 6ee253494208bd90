#pragma once
// The standard options of an open SANE device that the scan dialog offers:
// scan mode, resolution, document source and the scan area. Each is read
// with its constraint; setting one re-reads all, since a device may change
// others in answer (a mode can bring or take a resolution list).

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <optional>
#include <string>
#include <vector>

namespace orv::scan {

struct ScanOption {
    std::string name;
    std::string title;
    SANE_Value_Type type = SANE_TYPE_INT;
    SANE_Unit unit = SANE_UNIT_NONE;
    bool active = false;    // the device offers it now
    bool settable = false;  // the user may change it
    // One of: a list of texts, a list of numbers, or a range (min, max, step).
    std::vector<std::string> texts;
    std::vector<double> numbers;
    bool range = false;
    double min = 0;
    double max = 0;
    double quant = 0;
    // The current value.
    std::string text;
    double number = 0;
};

class CScanOptions {
public:
    explicit CScanOptions(SANE_Handle handle);

    // The dialog's options in this order: mode, resolution, source, the area's
    // top-left x and y and bottom-right x and y; those the device lacks are missing.
    static const std::vector<const char*>& StandardNames();

    // Reads every standard option of the device.
    void Refresh();
    const std::vector<ScanOption>& Options() const { return m_options; }
    const ScanOption* Find(const char* name) const;
    // The current numeric value of an option, read from the device.
    std::optional<double> Number(const char* name) const;

    // Sets a text or numeric option (numbers in the option's unit); the
    // device may round it. False when the device refused; the options are
    // read again either way.
    bool SetText(const char* name, const std::string& value);
    bool SetNumber(const char* name, double value);
    SANE_Status LastStatus() const { return m_status; }

private:
    int IndexOf(const char* name) const;

    SANE_Handle m_handle;
    std::vector<ScanOption> m_options;
    SANE_Status m_status = SANE_STATUS_GOOD;
};

}  // namespace orv::scan
