/*
 * Turns profile values into list selections and back for the printer set-up dialogs. Each
 * constructor fills the lists, Load selects entries from the stored values, and Save writes the
 * selections out again. In between, rule methods narrow or lock one list when another changes;
 * Load runs the same rules, so a stored choice has to obey them as well. Several lists are stored
 * by position rather than by text, which makes the order of their entries part of the stored
 * format.
 */
#include "printers/ModelSetupModels.h"

#include <cmath>

#include "platform/CLocale.h"
#include "platform/Profile.h"

namespace {

// The channel count and media size a model's set-up stores for its own printer.
void WriteModelMedia(CProfile& profile, const std::string& section, int channels, int width,
                     int length) {
    profile.WriteProfileInt(section, "ColorCount", channels);
    profile.WriteProfileInt(section, "MediaWidth", width);
    profile.WriteProfileInt(section, "MediaLength", length);
}

// Both ends are included, so Numbers(1, 9) gives nine entries and the entry at index i reads i +
// 1. A last below first gives an empty list.
std::vector<std::string> Numbers(int first, int last) {
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i) {
        out.push_back(std::to_string(i));
    }
    return out;
}

// "OFF" is entry 0, "30" entry 1 and "50" entry 21. The VJ set-up's Load and Save convert with
// this offset of 29, so a changed range must be changed there too.
std::vector<std::string> HeaterEntries() {
    std::vector<std::string> out{"OFF"};
    for (const std::string& n : Numbers(30, 50)) {
        out.push_back(n);
    }
    return out;
}

int ListInt(const orv::SetupList& list) {
    return orv::AtoiLeading(list.Text());
}

// The number that follows the first "X" (either case) of a text.
bool NumberAfterX(const std::string& text, int& value) {
    // "360 X 370" gives 370. Blanks after the X are skipped, but a digit must follow, so a sign or
    // a missing number fails and leaves value untouched.
    const auto x = text.find_first_of("Xx");
    if (x == std::string::npos) {
        return false;
    }
    std::size_t i = x + 1;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    if (i >= text.size() || text[i] < '0' || text[i] > '9') {
        return false;
    }
    value = orv::AtoiLeading(std::string_view(text).substr(i));
    return true;
}

// Reads the number at the start, 720 from "720x360". The digit test tells a real 0 from a text
// without a number, which a plain conversion could not do; on failure value is untouched.
bool LeadingNumber(const std::string& text, int& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    if (i >= text.size() || text[i] < '0' || text[i] > '9') {
        return false;
    }
    value = orv::AtoiLeading(std::string_view(text).substr(i));
    return true;
}

}  // namespace

// An empty result means that no printer is stored. The Save methods that use this name test for it
// before they write anything.
std::string StoredPrinterName(const CProfile& profile) {
    return profile.GetProfileString("DigitalPrinter", "PrinterName", "");
}

// ---- Epson ------------------------------------------------------------------------------------

CEpsonSetupModel::CEpsonSetupModel(CProfile& profile) : m_profile(profile) {
    media.entries = {"Paper"};
    weave.entries = {"Off", "On"};
    resolution.entries = {"180", "360", "720"};
}

void CEpsonSetupModel::Load() {
    const std::string n = StoredPrinterName(m_profile);
    media.SelectPrefix(m_profile.GetProfileString(n, "Media", ""));
    resolution.SelectPrefix(orv::FormatC("%d", m_profile.GetProfileInt(n, "HorResolution", 360)));
    weave.SelectPrefix(m_profile.GetProfileInt(n, "Band", 1) != 0 ? "On" : "Off");
    // Runs after both lists have their stored selections, because it reads the resolution and may
    // override the weave: a stored 720 with weave off comes up as "On".
    ResolutionClosed();
    const int d = m_profile.GetProfileInt(n, "BiUniDirection", 2);
    // Values other than 0 and 1 count as automatic.
    direction = d == 0 ? Bi : d == 1 ? Uni : Automatic;
    compression = m_profile.GetProfileInt(n, "Compression", 1) != 0;
}

void CEpsonSetupModel::ResolutionClosed() {
    const std::string r = resolution.Text();
    if (r == "720") {
        weave.SelectPrefix("On");
        weave.enabled = false;
    } else if (r == "180") {
        weave.SelectPrefix("Off");
        weave.enabled = false;
    } else {
        // Only unlocks the list. Going from 720 to 360 leaves weave at "On" until the user changes
        // it.
        weave.enabled = true;
    }
}

bool CEpsonSetupModel::Save() {
    const std::string n = StoredPrinterName(m_profile);
    if (n.empty()) {
        return false;
    }
    m_profile.WriteProfileString(n, "Media", media.Text());
    // Only the text "Off" is stored as 0; anything else counts as on.
    m_profile.WriteProfileInt(n, "Band", weave.Text() == "Off" ? 0 : 1);
    m_profile.WriteProfileInt(n, "HorResolution", ListInt(resolution));
    m_profile.WriteProfileInt(n, "BiUniDirection", direction);
    m_profile.WriteProfileInt(n, "Compression", compression ? 1 : 0);
    // This one model also gets its six channels and a media size of 210 x 297; other printers that
    // use this set-up keep theirs.
    if (n == "Epson_Stylus_Photo_750") {
        WriteModelMedia(m_profile, n, 6, 210, 297);
    }
    return true;
}

// ---- File printer -----------------------------------------------------------------------------

CFilePrinterModel::CFilePrinterModel(CProfile& profile) : m_profile(profile) {
    media.entries = {"Paper"};
    resolutions = {"150", "180",  "300",  "360",       "600",
                   "720", "1200", "1440", "360 X 370", "180 X 185"};
}

// "300" gives 300 and 300, "360 X 370" gives 360 and 370. "300 X" is refused rather than read as a
// single number, and so is a zero. hor and ver are set only on success.
bool CFilePrinterModel::ParseResolution(const std::string& text, int& hor, int& ver) {
    int h = 0;
    if (!LeadingNumber(text, h) || h <= 0) {
        return false;
    }
    int v = h;
    if (text.find_first_of("Xx") != std::string::npos && (!NumberAfterX(text, v) || v <= 0)) {
        return false;
    }
    hor = h;
    ver = v;
    return true;
}

void CFilePrinterModel::Load() {
    const std::string n = StoredPrinterName(m_profile);
    media.SelectPrefix(m_profile.GetProfileString(n, "Media", ""));
    const int h = m_profile.GetProfileInt(n, "HorResolution", 360);
    const int v = m_profile.GetProfileInt(n, "VerResolution", 360);
    // Builds the text in the spelling of the list: 360 and 360 become "360", 180 and 185 become
    // "180 X 185". Without a match the first entry, "150", is shown.
    const std::string text = h == v ? orv::FormatC("%d", h) : orv::FormatC("%d X %d", h, v);
    const int found = orv::FindPrefix(resolutions, text);
    resolutionText = resolutions[static_cast<std::size_t>(found >= 0 ? found : 0)];
    colorCount = m_profile.GetProfileInt(n, "ColorCount", 4);
    compression = m_profile.GetProfileInt(n, "Compression", 1) != 0;
}

// Checks the colour count, then the resolution, then the printer name, and returns the first
// failure. Writing starts only after all three pass, so a refused save leaves the section as it
// was.
CFilePrinterModel::SaveResult CFilePrinterModel::Save() {
    if (colorCount < 1 || colorCount > 100) {
        return SaveResult::ColorCountOutOfRange;
    }
    int h = 0;
    int v = 0;
    if (!ParseResolution(resolutionText, h, v)) {
        return SaveResult::BadResolution;
    }
    const std::string n = StoredPrinterName(m_profile);
    if (n.empty()) {
        return SaveResult::NoPrinter;
    }
    m_profile.WriteProfileString(n, "Media", media.Text());
    m_profile.WriteProfileInt(n, "HorResolution", h);
    m_profile.WriteProfileInt(n, "VerResolution", v);
    WriteModelMedia(m_profile, n, colorCount, 2200, 10000);
    m_profile.WriteProfileInt(n, "Compression", compression ? 1 : 0);
    return SaveResult::Saved;
}

// ---- Mimaki -----------------------------------------------------------------------------------

CMimakiSetupModel::CMimakiSetupModel(CProfile& profile, std::string modelName, int channels)
    : m_profile(profile), m_modelName(std::move(modelName)), m_channels(channels) {
    media.entries = {"Paper"};
    // Save stores these texts as they are, and CMimakiPrinter::BandCode compares them whole. A
    // text changed here without changing it there would give the code 255.
    band.entries = {"Control Panel", "2 Division & Standard Speed", "4 Division & Standard Speed",
                    "8 Division & Standard Speed", "High Speed"};
}

// Rounds down to whole tenths, so 0.25 gives 2.
int CMimakiSetupModel::ScanSliderPosition(double seconds) {
    // A typed 0.3 is 2.999... tenths in binary; it means 3.
    return static_cast<int>(std::floor(seconds * 10.0 + 1e-9));
}

double CMimakiSetupModel::ScanSeconds(int sliderPosition) {
    return sliderPosition / 10.0;
}

void CMimakiSetupModel::BandClosed() {
    resolution.enabled = true;
    // The text is taken before the entries are replaced, because the old index may mean another
    // entry in the new list: "720" is index 2 under "High Speed" but 1 under "8 Division &
    // Standard Speed".
    const std::string kept = resolution.selected >= 0 ? resolution.Text() : std::string("360");
    const std::string b = band.Text();
    if (b == "High Speed") {
        resolution.entries = {"180", "360", "720"};
    } else if (b == "8 Division & Standard Speed" || b == "4 Division & Standard Speed") {
        resolution.entries = {"360", "720"};
    } else if (b == "2 Division & Standard Speed") {
        resolution.entries = {"360"};
    } else {
        // Covers "Control Panel" and a band without a known text: one resolution, locked.
        resolution.entries = {"360"};
        resolution.enabled = false;
    }
    int found = orv::FindPrefix(resolution.entries, kept);
    // The kept value is not offered by the new band, as when 180 meets a list of 360 and 720.
    // Every list above has 360.
    if (found < 0) {
        found = orv::FindPrefix(resolution.entries, "360");
    }
    resolution.selected = found >= 0 ? found : 0;
}

void CMimakiSetupModel::Load() {
    const std::string n = StoredPrinterName(m_profile);
    media.SelectPrefix(m_profile.GetProfileString(n, "Media", ""));
    band.SelectPrefix(m_profile.GetProfileString(n, "Band", ""));
    // Drops the selection of an earlier Load, so that BandClosed starts from 360. The stored
    // resolution is selected afterwards, once the band's own list is in place.
    resolution.selected = -1;
    BandClosed();
    resolution.SelectPrefix(orv::FormatC("%d", m_profile.GetProfileInt(n, "HorResolution", 360)));
    const int d = m_profile.GetProfileInt(n, "BiUniDirection", -1);
    direction = d == -1 ? Panel : d != 0 ? Uni : Bi;

    overPrinting = m_profile.GetProfileInt(n, "OverPrinting", 1);
    compression = m_profile.GetProfileInt(n, "Compression", 1) != 0;
    // A negative value means the panel decides. The flag keeps that, and the field gets a value
    // inside its range, since CheckRanges tests the fields whatever the flags say. The two dry
    // times below work the same way, with 0.
    overPrintingPanel = overPrinting < 0;
    if (overPrintingPanel) {
        overPrinting = 1;
    }
    const int scan = m_profile.GetProfileInt(n, "ScanDryTime", 0);
    scanDryPanel = scan < 0;
    // Stored in tenths: 15 becomes 1.5 seconds.
    scanDryTime = scanDryPanel ? 0.0 : ScanSeconds(scan);
    fileDryTime = m_profile.GetProfileInt(n, "FileDryTime", 0);
    fileDryPanel = fileDryTime < 0;
    if (fileDryPanel) {
        fileDryTime = 0;
    }
}

CMimakiSetupModel::Field CMimakiSetupModel::CheckRanges() const {
    if (overPrinting < 1 || overPrinting > 9) {
        return Field::OverPrinting;
    }
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // too.
    if (!(scanDryTime >= 0.0 && scanDryTime <= 9.9)) {
        return Field::ScanDryTime;
    }
    if (fileDryTime < 0 || fileDryTime > 999) {
        return Field::FileDryTime;
    }
    return Field::None;
}

bool CMimakiSetupModel::Save() {
    const std::string n = StoredPrinterName(m_profile);
    // Tested before the first write, so a refused save changes nothing.
    if (CheckRanges() != Field::None || n.empty()) {
        return false;
    }
    m_profile.WriteProfileString(n, "Media", media.Text());
    m_profile.WriteProfileString(n, "Band", band.Text());
    m_profile.WriteProfileInt(n, "HorResolution", ListInt(resolution));
    m_profile.WriteProfileInt(n, "BiUniDirection", direction);
    m_profile.WriteProfileInt(n, "Compression", compression ? 1 : 0);
    // -1 is what Load reads back as the panel's choice; the number in the field is not stored
    // then.
    m_profile.WriteProfileInt(n, "OverPrinting", overPrintingPanel ? -1 : overPrinting);
    m_profile.WriteProfileInt(n, "ScanDryTime",
                              scanDryPanel ? -1 : ScanSliderPosition(scanDryTime));
    m_profile.WriteProfileInt(n, "FileDryTime", fileDryPanel ? -1 : fileDryTime);
    // The channel count and media size belong to this model, so they are left alone when another
    // printer is the stored one.
    if (n == m_modelName) {
        WriteModelMedia(m_profile, n, m_channels, 1600, 8388607);
    }
    return true;
}

// ---- Mutoh ------------------------------------------------------------------------------------

CMutohSetupModel::CMutohSetupModel(CProfile& profile) : m_profile(profile) {
    media.entries = {"Paper"};
    pass.entries = {"1", "2"};
    resolution.entries = {"360", "720"};
    dot.entries = {"normal", "micro"};
}

void CMutohSetupModel::Load() {
    const std::string n = StoredPrinterName(m_profile);
    media.SelectPrefix(m_profile.GetProfileString(n, "Media", ""));
    pass.SelectPrefix(m_profile.GetProfileString(n, "Band", ""));
    dot.SelectPrefix(m_profile.GetProfileString(n, "Dot", ""));
    resolution.SelectPrefix(orv::FormatC("%d", m_profile.GetProfileInt(n, "HorResolution", 360)));
    // Any value but 0 counts as uni-directional; Save stores it as 1.
    uni = m_profile.GetProfileInt(n, "BiUniDirection", 0) != 0;
    compression = m_profile.GetProfileInt(n, "Compression", 1) != 0;
}

bool CMutohSetupModel::Save() {
    const std::string n = StoredPrinterName(m_profile);
    if (n.empty()) {
        return false;
    }
    m_profile.WriteProfileString(n, "Media", media.Text());
    m_profile.WriteProfileString(n, "Band", pass.Text());
    m_profile.WriteProfileString(n, "Dot", dot.Text());
    m_profile.WriteProfileInt(n, "HorResolution", ListInt(resolution));
    m_profile.WriteProfileInt(n, "BiUniDirection", uni ? 1 : 0);
    m_profile.WriteProfileInt(n, "Compression", compression ? 1 : 0);
    // Only the section named "Mutoh" gets these six channels and this media size.
    if (n == "Mutoh") {
        WriteModelMedia(m_profile, n, 6, 1600, 8388607);
    }
    return true;
}

// ---- Mutoh 8000 -------------------------------------------------------------------------------

CMutoh8000SetupModel::CMutoh8000SetupModel(CProfile& profile) : m_profile(profile) {
    media.entries = {"Paper"};
    pass.entries = {"1", "2", "4"};
    // Written without blanks because Load looks up "%dx%d", such as "720x360".
    resolution.entries = {"180x180", "360x360",   "720x360",  "360x720",
                          "720x720", "1080x1080", "1440x1440"};
    overlap.entries = Numbers(1, 9);
}

// Both numbers are needed. On failure hor and ver keep what the caller put in them, and
// ResolutionChanged and Save rely on that for their starting values.
bool CMutoh8000SetupModel::SplitResolution(const std::string& text, int& hor, int& ver) {
    int h = 0;
    int v = 0;
    if (!LeadingNumber(text, h) || !NumberAfterX(text, v)) {
        return false;
    }
    hor = h;
    ver = v;
    return true;
}

// Only 360x360 and 720x720 offer all five modes; 720x360 or 1080x1080 leave just "Normal". The
// selection is cleared because the list may have shrunk, so the caller has to select again.
void CMutoh8000SetupModel::DotRule(int hor, int ver) {
    if (hor == ver && (hor == 360 || hor == 720)) {
        dot.entries.assign(std::begin(kDotModes), std::end(kDotModes));
    } else {
        dot.entries = {kDotModes[0]};
    }
    dot.selected = -1;
}

void CMutoh8000SetupModel::Load() {
    const int h = m_profile.GetProfileInt(kSection, "HorResolution", 360);
    const int v = m_profile.GetProfileInt(kSection, "VerResolution", 360);
    resolution.SelectPrefix(orv::FormatC("%dx%d", h, v));
    DotRule(h, v);
    const int d = m_profile.GetProfileInt(kSection, "Dot", 1) - 1;
    // Stored from 1, selected from 0. DotRule has to run first, as the range depends on its list:
    // a stored 3 selects index 2 at 360x360 but nothing at 180x180.
    dot.selected = d >= 0 && d < static_cast<int>(dot.entries.size()) ? d : -1;
    media.SelectPrefix(m_profile.GetProfileString(kSection, "Media", ""));
    pass.SelectPrefix(m_profile.GetProfileString(kSection, "Band", ""));
    overlap.SelectIndexOrFirst(m_profile.GetProfileInt(kSection, "Over_Printings", 1) - 1);
    uni = m_profile.GetProfileInt(kSection, "BiUniDirection", 0) != 0;
    compression = m_profile.GetProfileInt(kSection, "Compression", 1) != 0;
}

void CMutoh8000SetupModel::ResolutionChanged() {
    int h = 0;
    int v = 0;
    // A text that cannot be split leaves 0 and 0, for which DotRule offers "Normal" only.
    SplitResolution(resolution.Text(), h, v);
    DotRule(h, v);
    // Read from the profile again, so a dot mode picked since the last save is not carried over to
    // the new resolution.
    dot.SelectIndexOrFirst(m_profile.GetProfileInt(kSection, "Dot", 1) - 1);
}

void CMutoh8000SetupModel::Save() {
    // Stored when the resolution text cannot be split.
    int h = 360;
    int v = 360;
    SplitResolution(resolution.Text(), h, v);
    m_profile.WriteProfileString(kSection, "Media", media.Text());
    m_profile.WriteProfileString(kSection, "Band", pass.Text());
    // A dot list left without a selection means its first mode.
    m_profile.WriteProfileInt(kSection, "Dot", std::max(dot.selected, 0) + 1);
    m_profile.WriteProfileInt(kSection, "Over_Printings", std::max(overlap.selected, 0) + 1);
    m_profile.WriteProfileInt(kSection, "HorResolution", h);
    m_profile.WriteProfileInt(kSection, "VerResolution", v);
    m_profile.WriteProfileInt(kSection, "BiUniDirection", uni ? 1 : 0);
    m_profile.WriteProfileInt(kSection, "Compression", compression ? 1 : 0);
    WriteModelMedia(m_profile, kSection, 8, 2400, 8388607);
}

// ---- Mutoh VJ ---------------------------------------------------------------------------------

CMutohVJSetupModel::CMutohVJSetupModel(CProfile& profile, Model model)
    : m_profile(profile), m_model(model) {
    // Entries follow the order of Modes, so a list index is also the index SelectedMode uses and
    // the number stored as PrinterModeId.
    for (const VjPrintMode& m : CMutohVJPrinter::Modes(model)) {
        mode.entries.push_back(m.listEntry);
    }
    dot.entries = {"normal", "variable", "Large", "Medium", "Small"};
    overlap.entries = Numbers(1, 9);
    // Save stores the position plus 1, so the same number can mean different effects: 4 is "Wave3"
    // here and "Fuzz1" in the other list.
    if (model == Model::VJ1604) {
        wave.entries = {"None",       "Wave1",      "Wave2",      "Wave3",      "Wave4",
                        "Fine&Wave1", "Fine&Wave2", "Fine&Wave3", "Fine&Wave4", "Super Fine&Wave"};
    } else {
        wave.entries = {"None",
                        "Wave1",
                        "Wave2",
                        "Fuzz1",
                        "Fuzz2",
                        "Fine&Wave1",
                        "Fine&Wave2",
                        "Fine&Fuzz1",
                        "Fine&Fuzz2",
                        "A Super Fine&Wave",
                        "B Super Fine&Wave",
                        "Wow1",
                        "Wow2"};
    }
    preheater.entries = HeaterEntries();
    platen.entries = HeaterEntries();
    dryer.entries = HeaterEntries();
    direction.entries = {"Uni-Direction", "Bi-Direction"};
    shuffle.entries = {"Data Width", "Machine Width"};
}

// Gives nullptr when nothing is selected or the index lies outside the model's modes; both rule
// methods handle that case.
const VjPrintMode* CMutohVJSetupModel::SelectedMode() const {
    const auto modes = CMutohVJPrinter::Modes(m_model);
    return mode.selected >= 0 && mode.selected < static_cast<int>(modes.size())
               ? &modes[static_cast<std::size_t>(mode.selected)]
               : nullptr;
}

void CMutohVJSetupModel::DotRule() {
    const VjPrintMode* m = SelectedMode();
    if (m != nullptr && m->dotSizeChoice) {
        dot.SelectIndexOrFirst(m_storedDot - 1);
        dot.enabled = true;
    } else {
        // A mode without a dot choice is fixed at "normal". m_storedDot is kept, so going back to
        // a mode with a choice brings the loaded size back.
        dot.selected = 0;
        dot.enabled = false;
    }
}

void CMutohVJSetupModel::DirectionRule() {
    const VjPrintMode* m = SelectedMode();
    if (m == nullptr || m->direction == VjPrintMode::Free) {
        // Stored 1 is uni-directional and 2 bi-directional, at index 0 and 1. Other stored values
        // select the first entry. No selected mode is treated like a free one.
        direction.SelectIndexOrFirst(
            m_storedDirection == 1 || m_storedDirection == 2 ? m_storedDirection - 1 : 0);
        direction.enabled = true;
    } else {
        direction.selected = m->direction == VjPrintMode::Uni ? 0 : 1;
        direction.enabled = false;
    }
}

void CMutohVJSetupModel::Load() {
    const char* s = Section();
    const int modeCount = static_cast<int>(mode.entries.size());
    const int id = m_profile.GetProfileInt(s, "PrinterModeId", m_model == Model::VJ1628x8 ? 7 : 8);
    // An id outside the list selects the last mode.
    mode.selected = id < 0 || id >= modeCount ? modeCount - 1 : id;
    m_storedDot = m_profile.GetProfileInt(s, "Dot", 1);
    m_storedDirection = m_profile.GetProfileInt(s, "PrinterDirection", 2);
    // Needs the mode and both stored values set above, since the rules read them.
    DotRule();
    if (HasDirection()) {
        DirectionRule();
    }
    const int over = m_profile.GetProfileInt(s, "Over_Printings", 1);
    overlap.selected = over >= 1 && over <= 9 ? over - 1 : 0;
    if (HasHeaters()) {
        const struct {
            orv::SetupList* list;
            const char* key;
        } heaters[] = {
            {&preheater, "FHTemperature"}, {&platen, "PHTemperature"}, {&dryer, "DHTemperature"}};
        for (const auto& h : heaters) {
            const int t = m_profile.GetProfileInt(s, h.key, 0);
            // 30 selects entry 1 and 45 entry 16; a value outside 30 to 50, such as the default 0,
            // selects "OFF".
            h.list->selected = t >= 30 && t <= 50 ? t - 29 : 0;
        }
    }
    const int waveEffect =
        m_profile.GetProfileInt(s, "WaveEffect", m_model == Model::VJ1604 ? 0 : 1);
    // Positions are stored from 1, so the defaults 0 and 1 both end at the first entry, "None".
    wave.selected =
        waveEffect >= 1 && waveEffect <= static_cast<int>(wave.entries.size()) ? waveEffect - 1 : 0;
    if (HasShuffleWidth()) {
        const int w = m_profile.GetProfileInt(s, "PrinterShuffleWidth", 0);
        shuffle.selected = w == 0 || w == 1 ? w : 0;
    }
}

void CMutohVJSetupModel::ModeChanged() {
    DotRule();
    if (HasDirection()) {
        DirectionRule();
    }
}

void CMutohVJSetupModel::Save() {
    const char* s = Section();
    // A list without a selection has a negative index and is saved as its first entry.
    auto position = [](const orv::SetupList& list) { return std::max(list.selected, 0); };
    m_profile.WriteProfileInt(s, "PrinterModeId", position(mode));
    if (HasHeaters()) {
        auto temperature = [&](const orv::SetupList& list) {
            // Undoes the step in Load: entry 16 is stored as 45, and "OFF" as 0 rather than 29.
            return position(list) == 0 ? 0 : position(list) + 29;
        };
        m_profile.WriteProfileInt(s, "FHTemperature", temperature(preheater));
        m_profile.WriteProfileInt(s, "PHTemperature", temperature(platen));
        m_profile.WriteProfileInt(s, "DHTemperature", temperature(dryer));
    }
    m_profile.WriteProfileInt(s, "WaveEffect", position(wave) + 1);
    m_profile.WriteProfileInt(s, "Dot", position(dot) + 1);
    m_profile.WriteProfileInt(s, "Over_Printings", position(overlap) + 1);
    if (HasShuffleWidth()) {
        // Stored from 0 like the mode, while wave, dot, overlap and direction are stored from 1.
        m_profile.WriteProfileInt(s, "PrinterShuffleWidth", position(shuffle));
    }
    if (HasDirection()) {
        m_profile.WriteProfileInt(s, "PrinterDirection", position(direction) + 1);
    }
}
