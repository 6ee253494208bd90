#pragma once
// The rules of the spot-colour sample editor apart from its window: the
// edits, the instrument, the profile and the sample files, each handler as
// the dialog's button or list runs it.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "colorcard/SpotSamples.h"
#include "measure/MeasureDevice.h"
#include "platform/WinTypes.h"

class CProfile;
class IEyeOneLink;

class CSampleMeasureModel {
public:
    // Makes the configured instrument (null when none connects).
    using MeterFactory = std::function<std::unique_ptr<orv::CMeasureDevice>()>;
    // The colour picker in the three-byte Lab layout: in, out (out starts as in).
    using Picker = std::function<void(const std::array<BYTE, 3>& in, std::array<BYTE, 3>& out)>;

    CSampleMeasureModel(CProfile& settings, std::filesystem::path programFolder);
    ~CSampleMeasureModel();

    // What opening the dialog reads: the SpotColor keys and the profile.
    void Open();

    // Connect / Disconnect; true while an instrument is held.
    bool Connect(orv::IMeasureOwner* owner, const MeterFactory& factory);
    bool Connected() const { return m_instrument != nullptr; }
    void SetSubPaper(bool on);
    void SetUpdate(bool on);

    void Add();
    void Apply();
    void SelectColor(IEyeOneLink& link, const Picker& picker);
    void OnMeasured(const orv::MeasurementBatch& batch);
    // A selected row's name and target go into the edits.
    void OnSelectionChanged();
    void DeleteSelected();

    // Browse: false (after "Not a PRINTER profile!") for anything but a CMYK
    // printer profile; the current profile is kept.
    bool Browse(const std::string& path);
    void SetLimitInk(bool on, int limit);
    void SetFormula(int formula);
    void SetIntent(int intent);
    void Recalculate();

    // Writes the samples; false after a message when the file cannot be written.
    bool Save(const std::filesystem::path& path);
    // Reads a sample file; false (the list unchanged) after a message when it
    // is malformed or unreadable.
    bool Load(const std::filesystem::path& path);
    // Return: the instrument goes and the settings are written (the caller
    // first asks for a file and saves when Modified()).
    void Return();

    bool Modified() const { return m_bModified; }
    CSampleList& List() { return m_list; }

    // The edits and check boxes.
    double m_dL = 50;
    double m_dA = 0;
    double m_dB = 0;
    std::string m_strName;
    int m_bLimitInk = 0;
    int m_nInkLimit = 400;
    int m_bSubPaper = 1;
    int m_bUpdate = 1;
    int m_nFormula = 3;
    int m_nIntent = 3;
    std::string m_strProfilePath;
    std::string m_strDescription;

private:
    void Clamp();

    CProfile& m_settings;
    std::filesystem::path m_programFolder;
    CSampleList m_list;
    std::unique_ptr<orv::CMeasureDevice> m_instrument;
    bool m_bModified = false;
    bool m_bRematchPending = false;
};
