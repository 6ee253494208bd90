#pragma once
// The model set-ups the Printer Set dialog's Setup button runs, without
// their windows: the Epson and file printers, the two Mimaki models, the
// Mutoh command-language models and the four Mutoh VJ models. Each reads
// its printer section when it opens, keeps the list rules of its dialog and
// writes the section at OK. The Epson, file, Mimaki and "Mutoh" set-ups work
// on the current printer as stored, the others on their model's own section.

#include <string>

#include "printers/MutohVjPrinter.h"
#include "printers/SetupLists.h"

class CProfile;

// The current printer as the last OK of the Printer Set dialog stored it.
std::string StoredPrinterName(const CProfile& profile);

class CEpsonSetupModel {
public:
    enum Direction { Bi = 0, Uni = 1, Automatic = 2 };

    explicit CEpsonSetupModel(CProfile& profile);
    void Load();
    // 720 dpi forces micro weave on, 180 off; the others leave it free.
    void ResolutionClosed();
    // False when no current printer is stored (nothing is written).
    bool Save();

    orv::SetupList media;
    orv::SetupList weave;
    orv::SetupList resolution;
    int direction = Automatic;
    bool compression = true;

private:
    CProfile& m_profile;
};

class CFilePrinterModel {
public:
    enum class SaveResult { Saved, ColorCountOutOfRange, BadResolution, NoPrinter };

    explicit CFilePrinterModel(CProfile& profile);
    void Load();
    SaveResult Save();

    // An entry or a typed text: the leading number is the horizontal
    // resolution, the number after an "X" the vertical one (else the same).
    static bool ParseResolution(const std::string& text, int& hor, int& ver);

    orv::SetupList media;
    std::vector<std::string> resolutions;
    std::string resolutionText;  // the combo box's text, typed or chosen
    int colorCount = 4;
    bool compression = true;

private:
    CProfile& m_profile;
};

class CMimakiSetupModel {
public:
    // -1 the printer's panel decides, 0 bi-directional, 1 uni-directional.
    enum Direction { Panel = -1, Bi = 0, Uni = 1 };
    enum class Field { None, OverPrinting, ScanDryTime, FileDryTime };

    // The model's printer name (whose section also gets the channel count
    // and media size) and its channel count.
    CMimakiSetupModel(CProfile& profile, std::string modelName, int channels);
    void Load();
    // The resolutions the band offers.
    void BandClosed();
    // The first value outside its range (Field::None when all fit).
    Field CheckRanges() const;
    // False when a value is out of range or no current printer is stored.
    bool Save();

    // The scan drying time's slider works in tenths of a second.
    static int ScanSliderPosition(double seconds);
    static double ScanSeconds(int sliderPosition);

    const std::string& ModelName() const { return m_modelName; }

    orv::SetupList media;
    orv::SetupList band;
    orv::SetupList resolution;
    int direction = Panel;
    bool overPrintingPanel = false;
    bool scanDryPanel = false;
    bool fileDryPanel = false;
    int overPrinting = 1;
    double scanDryTime = 0.0;
    int fileDryTime = 0;
    bool compression = true;

private:
    CProfile& m_profile;
    std::string m_modelName;
    int m_channels;
};

class CMutohSetupModel {
public:
    explicit CMutohSetupModel(CProfile& profile);
    void Load();
    bool Save();

    orv::SetupList media;
    orv::SetupList pass;
    orv::SetupList resolution;
    orv::SetupList dot;
    bool uni = false;
    bool compression = true;

private:
    CProfile& m_profile;
};

class CMutoh8000SetupModel {
public:
    static constexpr const char* kSection = "Mutoh8000";
    static constexpr const char* kDotModes[5] = {"Normal", "Variable", "Big_Dot", "Middle_Dot",
                                                 "Small_Dot"};

    explicit CMutoh8000SetupModel(CProfile& profile);
    void Load();
    // The dot sizes the chosen resolution offers, with the stored dot mode.
    void ResolutionChanged();
    void Save();

    // "HxV": the numbers before and after the "x".
    static bool SplitResolution(const std::string& text, int& hor, int& ver);

    orv::SetupList media;
    orv::SetupList pass;
    orv::SetupList resolution;
    orv::SetupList dot;
    orv::SetupList overlap;
    bool uni = false;
    bool compression = true;

private:
    void DotRule(int hor, int ver);

    CProfile& m_profile;
};

class CMutohVJSetupModel {
public:
    using Model = CMutohVJPrinter::Model;

    CMutohVJSetupModel(CProfile& profile, Model model);
    void Load();
    // The dot size (and the VJ1618-8's direction) follow the chosen mode.
    void ModeChanged();
    void Save();

    Model GetModel() const { return m_model; }
    const char* Section() const { return CMutohVJPrinter::ModelName(m_model); }
    bool HasHeaters() const { return m_model != Model::VJ1628x8; }
    bool HasDirection() const { return m_model == Model::VJ1618x8; }
    bool HasShuffleWidth() const {
        return m_model == Model::VJ1618x8 || m_model == Model::VJ1628x8;
    }

    orv::SetupList mode;
    orv::SetupList dot;
    orv::SetupList overlap;
    orv::SetupList wave;
    orv::SetupList preheater;
    orv::SetupList platen;
    orv::SetupList dryer;
    orv::SetupList direction;
    orv::SetupList shuffle;

private:
    void DotRule();
    void DirectionRule();
    const VjPrintMode* SelectedMode() const;

    CProfile& m_profile;
    Model m_model;
    int m_storedDot = 1;
    int m_storedDirection = 2;
};
