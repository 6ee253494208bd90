/*
 * Keeps an ink table, three ink settings and a set of channel records for one printer, and moves
 * them between the profile, the colour file, card printing and the measuring dialog. Open has to
 * succeed first, because it creates the printer and sizes the table. Measuring and editing both
 * turn data into CardTables, let the runner change them and pass them to Store, which writes the
 * channel records. The list's texts come in as arguments instead: printing applies them to the
 * live printer, saving puts them in the colour file and Ok writes them to the profile.
 */
#include "measure/ui/MeasureColorModel.h"

#include <algorithm>
#include <exception>

#include "halftone/InkCalibration.h"
#include "measure/MeasureStrings.h"
#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "printengine/ColorBlockCard.h"
#include "printers/PrinterBase.h"
#include "printers/PrinterPrompts.h"

namespace orv {

namespace {

constexpr const char* kColorDataFilter = "Color Data(*.clr)|*.clr|All Files(*.*)|*.*||";
constexpr const char* kCardFilter = "Card File(*.crd)|*.crd|All Files(*.*)|*.*||";

// The table is stored row by row, so row 2, column 1 is entry 2 * 4 + 1 = 9. With column 0 it also
// gives the size of that many full rows: eight channels and the title row need Cell(9, 0) = 36
// entries.
std::size_t Cell(int row, int column) {
    return static_cast<std::size_t>(row) * CMeasureColorModel::kInkColumns +
           static_cast<std::size_t>(column);
}

// A cell past the end reads as blank, so a short table yields an empty name and no "y" instead of
// an access out of range.
std::string CellOf(const std::vector<std::string>& cells, int row, int column) {
    const std::size_t i = Cell(row, column);
    return i < cells.size() ? cells[i] : std::string();
}

}  // namespace

std::string ProfileColorMeterName(const CProfile& profile) {
    return profile.GetProfileString("ColorMeter", "ColorMeterName", "Eye_One");
}

CMeasureColorModel::CMeasureColorModel(Context& ctx, InkParamRunner runner,
                                       std::unique_ptr<CInkCalibration> calibration)
    : m_ctx(ctx), m_profile(ctx.Profile()), m_runner(std::move(runner)) {
    if (!calibration) {
        calibration = std::make_unique<CInkCalibration>();
    }
    // The plain pointer is taken before the move, since the card owns the calibration afterwards
    // and the unique_ptr here is empty. It stays valid as long as m_card does.
    m_calibration = calibration.get();
    m_card = std::make_unique<CColorBlockCard>(*m_profile, std::move(calibration));
}

// Defined here because the header only forward-declares CColorBlockCard, and unique_ptr needs the
// complete type to delete it.
CMeasureColorModel::~CMeasureColorModel() = default;

// One entry for each of the kInkColumns columns, in their order; a new column needs one here and
// in InkReadOnly.
const std::vector<int>& CMeasureColorModel::InkKinds() {
    static const std::vector<int> kinds = {0, 0, 3, 4};
    return kinds;
}

// The 1 marks column 0, which holds the row numbers that Open and LoadFile generate.
const std::vector<int>& CMeasureColorModel::InkReadOnly() {
    static const std::vector<int> readOnly = {1, 0, 0, 0};
    return readOnly;
}

int CMeasureColorModel::ChannelCount() const {
    return m_calibration->ChannelCount();
}

// Empty when there is no printer, which Ok takes as the sign to write nothing.
std::string CMeasureColorModel::PrinterSection() const {
    const CPrinterBase* printer = m_calibration->Printer();
    return printer != nullptr ? printer->Name() : std::string();
}

void CMeasureColorModel::Show(const std::string& text) const {
    m_ctx.ShowMessage(text, MB_OK | MB_ICONWARNING);
}

void CMeasureColorModel::TitleRow() {
    m_inkCells[Cell(0, 0)] = "Header";
    m_inkCells[Cell(0, 1)] = "Ink";
    m_inkCells[Cell(0, 2)] = "Used";
    m_inkCells[Cell(0, 3)] = "Text Color";
}

// Fills the table in two passes: first from the printer, then over it from the colour file the
// profile names. A missing or rejected file is no failure; the printer's own values then stay and
// the result is still true.
bool CMeasureColorModel::Open() {
    if (m_calibration->CreateChannels() != 1 || m_calibration->Printer() == nullptr) {
        return false;
    }
    const CPrinterBase& printer = *m_calibration->Printer();
    const std::string section = printer.Name();
    // Values a hand-edited profile put out of range fall back to the defaults.
    m_nInkLimit = m_profile->GetProfileInt(section, "PermitUpperLimitOfTotal", 400);
    if (m_nInkLimit < 1 || m_nInkLimit > 10000) {
        m_nInkLimit = 400;
    }
    m_bAdjustInk = m_profile->GetProfileInt(section, "AdjustInk", 0) != 0;
    m_nLightInk = m_profile->GetProfileInt(section, "LightInkUsage", 2);
    if (m_nLightInk < 0 || m_nLightInk > 4) {
        m_nLightInk = 2;
    }

    const int channels = ChannelCount();
    // Sized for the title row plus one row per channel, with old texts dropped. This must come
    // before TitleRow, which writes by index without a check.
    m_inkCells.assign(Cell(channels + 1, 0), std::string());
    TitleRow();
    for (int c = 0; c < channels; ++c) {
        // Channels count from 0 but the list counts from 1 below its titles: channel 0 sits in row
        // 1 and shows "1".
        m_inkCells[Cell(c + 1, 0)] = FormatC("%d", c + 1);
        m_inkCells[Cell(c + 1, 1)] = printer.InkName(c);
        m_inkCells[Cell(c + 1, 2)] = printer.InkUsed(c) != 0 ? "y" : "n";
        m_inkCells[Cell(c + 1, 3)] = c == printer.TextColorInk() ? "y" : "n";
    }
    std::string description;
    std::vector<std::string> stored;
    const std::string file = m_profile->GetProfileString(section, "ColorFileDir", "");
    // An empty path is never opened, and the stored cells are used only on result 0.
    if (!file.empty() && m_calibration->ReadColorFile(file, description, &stored) == 0) {
        for (int c = 0; c < channels; ++c) {
            // Column 0 is skipped to keep the generated row number. The other three columns are
            // replaced as a whole, so a cell the file lacks becomes blank rather than keeping the
            // printer's value.
            for (int k = 1; k < kInkColumns; ++k) {
                m_inkCells[Cell(c + 1, k)] = CellOf(stored, c + 1, k);
            }
        }
    }
    return true;
}

std::string CMeasureColorModel::Caption(const std::string& resourceCaption) const {
    return resourceCaption + " - " + PrinterSection() + " - " + ProfileColorMeterName(*m_profile);
}

// Changes the live printer object only; the profile is written by Ok. Any text other than exactly
// "y" counts as not used.
void CMeasureColorModel::ApplyInkTable(const std::vector<std::string>& cells) {
    CPrinterBase* printer = m_calibration->Printer();
    if (printer == nullptr) {
        return;
    }
    int textInk = -1;
    for (int c = 0; c < ChannelCount(); ++c) {
        printer->SetInkName(c, CellOf(cells, c + 1, 1));
        printer->SetInkUsed(c, CellOf(cells, c + 1, 2) == "y" ? 1 : 0);
        if (CellOf(cells, c + 1, 3) == "y") {
            textInk = c;
        }
    }
    // With no row marked, the printer keeps the text colour ink it had.
    if (textInk >= 0) {
        printer->SetTextColorInk(textInk);
    }
}

// The list's texts are applied first so that the card is printed with the names and choices on
// screen, even before OK. Exceptions from printing end here and do not reach the dialog.
void CMeasureColorModel::PrintInkCard(const std::vector<std::string>& cells) {
    ApplyInkTable(cells);
    try {
        m_card->MakeInkCard();
    } catch (const std::exception& e) {
        // The buffers go first: the message may stay up for a while.
        if (CPrinterBase* printer = m_calibration->Printer()) {
            printer->Close();
        }
        Show(e.what());
    } catch (...) {
        // Something thrown that is not a std::exception carries no text to show, so the printer is
        // only closed.
        if (CPrinterBase* printer = m_calibration->Printer()) {
            printer->Close();
        }
    }
}

// Guards both measuring and editing: with another instrument in the profile it shows the message
// itself, so callers just return.
bool CMeasureColorModel::InstrumentIsEyeOne() const {
    if (ProfileColorMeterName(*m_profile) == "Eye_One") {
        return true;
    }
    Show(m_ctx.LoadString(kStrSelectColorMeter));
    return false;
}

// Copies the channel records into the form the table functions take. Entry c belongs to channel c,
// an order Store depends on when it writes back.
std::vector<ChannelMeasurements> CMeasureColorModel::Channels() const {
    std::vector<ChannelMeasurements> channels;
    const CPrinterBase* printer = m_calibration->Printer();
    for (int c = 0; c < ChannelCount(); ++c) {
        const ChannelRecord& r = m_calibration->Record(c);
        ChannelMeasurements ch;
        ch.name = m_calibration->GetChannelName(c);
        ch.used = printer != nullptr && printer->InkUsed(c) != 0;
        ch.maximum = r.maximum[0];
        // The count is capped at kMaxSteps, so a larger pointCount in a record cannot drive the
        // loop past that. A count of 0 gives a channel without points.
        for (int k = 0; k < std::min(r.pointCount, ChannelRecord::kMaxSteps); ++k) {
            const auto i = static_cast<std::size_t>(k);
            ch.points.push_back(
                {r.inkFraction[i], r.scale[0][i], r.lab[i][0], r.lab[i][1], r.lab[i][2]});
        }
        channels.push_back(std::move(ch));
    }
    return channels;
}

void CMeasureColorModel::MeasureInkCard() {
    if (!InstrumentIsEyeOne()) {
        return;
    }
    FileDialogRequest request;
    request.save = false;
    request.defaultExtension = "crd";
    request.initialPath = (m_ctx.ProgramFolder() / "Ink.crd").string();
    request.filter = kCardFilter;
    const auto path = PrinterPrompts(m_ctx).AskFile(request);
    if (!path) {
        return;
    }
    // The first call asks only for the number of patches, which sizes the label buffer for the
    // second. Zero or a negative number ends the command without a message.
    const int count = m_card->LoadCardPatches(*path);
    if (count <= 0) {
        return;
    }
    std::vector<std::string> labels(static_cast<std::size_t>(count) + 1);
    m_card->LoadCardPatches(*path, &labels);
    // Drops the spare entry the buffer was given: for 24 patches it holds 25 labels during the
    // call and 24 afterwards, so the table builder sees no extra patch.
    labels.resize(static_cast<std::size_t>(count));
    CardTables tables;
    // Looks up an ink's present maximum by name; an ink this printer does not have gets 0.0.
    const auto limitOf = [this](std::string_view ink) {
        const int c = m_calibration->FindChannel(ink);
        return c >= 0 ? m_calibration->Record(c).maximum[0] : 0.0;
    };
    // Both error results return before the runner starts, so the channel records stay as they
    // were.
    switch (BuildCardTables(std::move(labels), limitOf, tables)) {
        case CardTableResult::TooManyInks:
            Show(m_ctx.LoadString(kStrTooManyCardInks));
            return;
        case CardTableResult::TooManyPatches: {
            const ErrorArg args[] = {tables.offendingInk};
            Show(FormatArgs(m_ctx.LoadString(kStrTooManyInkPatches), args));
            return;
        }
        case CardTableResult::Ok:
            break;
    }
    // The runner edits the tables in place. They are stored only when it returns true; a cancelled
    // dialog or an empty runner changes nothing.
    if (m_runner && m_runner(tables, m_calibration->m_paperDensity)) {
        Store(tables);
    }
}

// Takes the same route as MeasureInkCard, but the tables are built from the present records and
// paper values, so no card file is asked for.
void CMeasureColorModel::EditInkParameters() {
    if (!InstrumentIsEyeOne()) {
        return;
    }
    const PaperMeasurement paper{m_calibration->m_paperDensity, m_calibration->m_paperWhite[0],
                                 m_calibration->m_paperWhite[1], m_calibration->m_paperWhite[2]};
    CardTables tables = BuildEditTables(Channels(), paper);
    if (m_runner && m_runner(tables, paper.density)) {
        Store(tables);
    }
}

// Works on a copy of the records, which StoreMeasurements updates from the tables, and then writes
// every channel back. Only index 0 of scale and maximum is touched.
void CMeasureColorModel::Store(const CardTables& tables) {
    std::vector<ChannelMeasurements> channels = Channels();
    const PaperMeasurement paper = StoreMeasurements(tables.rows, tables.inks, channels);
    m_calibration->m_paperDensity = paper.density;
    m_calibration->m_paperWhite = {paper.L, paper.a, paper.b};
    for (int c = 0; c < ChannelCount(); ++c) {
        const ChannelMeasurements& ch = channels[static_cast<std::size_t>(c)];
        ChannelRecord& r = m_calibration->Record(c);
        r.pointCount = static_cast<int>(ch.points.size());
        // Cleared first because the new curve may be shorter: going from 10 points to 6 would
        // otherwise leave old values in slots 6 to 9.
        r.inkFraction.fill(0.0);
        r.scale[0].fill(0.0);
        r.lab.fill({0.0, 0.0, 0.0});
        for (std::size_t k = 0; k < ch.points.size(); ++k) {
            const InkPoint& p = ch.points[k];
            r.inkFraction[k] = p.fraction;
            r.scale[0][k] = p.density;
            r.lab[k] = {p.L, p.a, p.b};
        }
        r.maximum[0] = ch.maximum;
    }
}

// Returns true only after m_inkCells has been rebuilt. Cancelling, an unreadable file and a file
// for another printer all return false with the table unchanged.
bool CMeasureColorModel::LoadFile() {
    FileDialogRequest request;
    request.save = false;
    request.initialPath = (m_ctx.ProgramFolder() / "*.clr").string();
    request.filter = kColorDataFilter;
    const auto path = PrinterPrompts(m_ctx).AskFile(request);
    if (!path) {
        return false;
    }
    std::string description;
    std::vector<std::string> stored;
    const int rc = m_calibration->ReadColorFile(*path, description, &stored);
    // -1 is reported as a failure to open; any other non-zero result is reported as another
    // printer's file.
    if (rc == -1) {
        Show(m_ctx.LoadString(kStrOpenFileFail));
        return false;
    }
    if (rc != 0) {
        // Blank cells would write empty ink names on OK: the list stays.
        const ErrorArg args[] = {*path};
        Show(FormatArgs(m_ctx.LoadString(kStrOtherPrintersFile), args));
        return false;
    }
    const int channels = ChannelCount();
    m_inkCells.assign(Cell(channels + 1, 0), std::string());
    TitleRow();
    for (int c = 0; c < channels; ++c) {
        m_inkCells[Cell(c + 1, 0)] = FormatC("%d", c + 1);
        for (int k = 1; k < kInkColumns; ++k) {
            m_inkCells[Cell(c + 1, k)] = CellOf(stored, c + 1, k);
        }
    }
    return true;
}

// The cells come from the list, so edits not yet confirmed with OK are saved too.
void CMeasureColorModel::SaveFile(const std::vector<std::string>& cells) {
    FileDialogRequest request;
    request.save = true;
    request.defaultExtension = "clr";
    request.initialPath = "default";
    request.filter = kColorDataFilter;
    request.promptOverwrite = true;
    const auto path = PrinterPrompts(m_ctx).AskFile(request);
    if (!path) {
        return;
    }
    if (m_calibration->WriteColorFile(*path, "ErrorDiffusion", cells) != 0) {
        Show(m_ctx.LoadString(kStrOpenFileFail));
    }
}

void CMeasureColorModel::BlockParameter(const std::function<void()>& runDialog) {
    if (runDialog) {
        runDialog();
    }
    // Runs even without a dialog, so the card picks up geometry that was changed in the profile
    // meanwhile.
    m_card->ReadGeometry(*m_profile);
}

// The table comes from the argument but the three settings come from the public members, so the
// caller must set those before calling.
void CMeasureColorModel::Ok(const std::vector<std::string>& cells) {
    const std::string section = PrinterSection();
    if (section.empty()) {
        return;
    }
    int textInk = -1;
    for (int c = 0; c < ChannelCount(); ++c) {
        // Keys count from 0 like the channels: list row 1 is written as InkName0 and InkUsed0.
        m_profile->WriteProfileString(section, FormatC("InkName%d", c), CellOf(cells, c + 1, 1));
        m_profile->WriteProfileInt(section, FormatC("InkUsed%d", c),
                                   CellOf(cells, c + 1, 2) == "y" ? 1 : 0);
        if (textInk < 0 && CellOf(cells, c + 1, 3) == "y") {
            textInk = c;
        }
    }
    // Without a marked row the key is left alone, so the profile keeps its earlier text colour
    // ink.
    if (textInk >= 0) {
        m_profile->WriteProfileInt(section, "TextColorInkNo", textInk);
    }
    m_profile->WriteProfileInt(section, "PermitUpperLimitOfTotal", m_nInkLimit);
    m_profile->WriteProfileInt(section, "AdjustInk", m_bAdjustInk ? 1 : 0);
    m_profile->WriteProfileInt(section, "LightInkUsage", m_nLightInk);
}

}  // namespace orv
