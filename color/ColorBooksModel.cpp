/*
 * Keeps the state of a colour book picker: the loaded book, the selected colour, the page shown
 * and the working colour in Lab, RGB and CMYK. Input methods mostly set m_nSel and call
 * ApplySelection, which hands that colour's components to SetColor; SetColor derives the other
 * forms, makes the result the search target, looks for the nearest book colour again and informs
 * the linked pickers. LoadBook must rebuild the name index whenever the book changes, since
 * FindName searches through it. PageBands sets the row count that ListClick and KeyDown use, so it
 * should run after a page change and before they do.
 */
#include "color/ColorBooksModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "color/PickColorModel.h"
#include "platform/CLocale.h"
#include "platform/Profile.h"
#include "platform/WinIni.h"

namespace {

// Maps 0..255 to 0..100: 51 gives 20.
int Percent(int byte) {
    return NearestInt(byte * 100.0 / 255.0);
}

// Book CMYK bytes are inverted, 255 meaning no ink: 204 gives 20 and 0 gives 100.
int InkPercent(int byte) {
    return NearestInt((255 - byte) * 100.0 / 255.0);
}

BYTE ClampByte(int value) {
    return static_cast<BYTE>(std::clamp(value, 0, 255));
}

}  // namespace

CColorBooksModel::CColorBooksModel(CColorSetup* setup, std::shared_ptr<CProfile> winIni)
    : m_pSetup(setup), m_winIni(std::move(winIni)), m_book(std::make_unique<CColorBook>()) {
    // The setup pointer is not owned and must stay valid while the model is used, because searches
    // in books other than Lab convert through it from this first load on.
    LoadBook(g_colorBookTable[0].resourceId);
}

CColorBooksModel::~CColorBooksModel() {
    // Without a profile from the constructor the shared one is used. The index is stored counting
    // from 0, unlike the book number in colour names.
    const auto ini = m_winIni ? m_winIni : WinIniPtr();
    ini->WriteProfileString(kPickerSection, "m_nBookIndex", std::to_string(m_nBookIndex));
}

void CColorBooksModel::BuildNameIndex() {
    const auto& colors = m_book->GetColors();
    // The index holds positions in the colour list, so the book keeps its own order for pages
    // while FindName gets a sorted view. Equal names stay in book order.
    m_nameIndex.resize(colors.size());
    for (std::size_t i = 0; i < colors.size(); ++i) {
        m_nameIndex[i] = static_cast<int>(i);
    }
    // std::string compares bytes as unsigned values, a prefix first.
    std::stable_sort(m_nameIndex.begin(), m_nameIndex.end(), [&colors](int a, int b) {
        return colors[static_cast<std::size_t>(a)].name < colors[static_cast<std::size_t>(b)].name;
    });
}

int CColorBooksModel::LoadBook(int resourceId) {
    // A fresh book each time: a book that does not load leaves nothing of
    // the previous one behind under the new name.
    m_book = std::make_unique<CColorBook>();
    m_book->LoadResource(static_cast<std::uint16_t>(resourceId));
    BuildNameIndex();
    const int count = m_book->GetColorCount();
    // Searches the new book for the old m_target, so the selection lands on the colour closest to
    // the one in use before.
    m_nSel = FindNearest();
    m_nRows = PageSize();
    m_nPage = 0;
    PlacePageFromSelection();
    m_strName = m_nSel >= 0 ? m_book->GetColors()[static_cast<std::size_t>(m_nSel)].name : "";
    // Uses m_nBookIndex, so callers must set the index before loading: index 1 with colour "X"
    // gives "2*X".
    m_strColorName = orv::FormatC("%d*%s", m_nBookIndex + 1, m_strName.c_str());
    if (m_bWindowExists) {
        Changed();
        if (count > 0) {
            // Makes the nearest colour of the new book the working colour; before the window
            // exists only the selection moves.
            ApplySelection();
        }
    }
    return count;
}

void CColorBooksModel::ChangeBook(int index) {
    if (index < 0 || index >= kBookCount) {
        return;
    }
    m_nBookIndex = index;
    LoadBook(g_colorBookTable[static_cast<std::size_t>(index)].resourceId);
    Changed();
}

void CColorBooksModel::PlacePageFromSelection() {
    const int size = PageSize();
    // Colour 17 at 7 a page is on page 2. The size test avoids dividing by zero for a book that
    // did not load, and no selection means page 0.
    m_nPage = m_nSel >= 0 && size > 0 ? m_nSel / size : 0;
}

PickerLab CColorBooksModel::ColorLab(int index) {
    // The index is not checked, so callers must pass a valid one.
    const auto& c = m_book->GetColors()[static_cast<std::size_t>(index)].components;
    PickerLab lab{};
    switch (m_book->GetColorSpace()) {
        case kBookSpaceLab:
            lab = {c[0], c[1], c[2]};
            break;
        case kBookSpaceCmyk:
            m_pSetup->CmykToLab(PickerCmyk{c[0], c[1], c[2], c[3]}, lab.data());
            break;
        default:
            // Book components are stored red first while PickerBgr is blue first, hence the
            // reversed order.
            m_pSetup->RgbToLab(PickerBgr{c[2], c[1], c[0]}, lab.data());
            break;
    }
    return lab;
}

PickerBgr CColorBooksModel::ColorRgb(int index) {
    const auto& c = m_book->GetColors()[static_cast<std::size_t>(index)].components;
    PickerBgr rgb{};
    switch (m_book->GetColorSpace()) {
        case kBookSpaceLab:
            m_pSetup->LabToRgb(PickerLab{c[0], c[1], c[2]}, rgb.data());
            break;
        case kBookSpaceCmyk: {
            PickerLab lab{};
            // There is no direct step from CMYK to RGB here, so the colour passes through Lab.
            m_pSetup->CmykToLab(PickerCmyk{c[0], c[1], c[2], c[3]}, lab.data());
            m_pSetup->LabToRgb(lab, rgb.data());
            break;
        }
        default:
            rgb = {c[2], c[1], c[0]};
            break;
    }
    return rgb;
}

int CColorBooksModel::FindNearest() {
    const auto& colors = m_book->GetColors();
    const int space = m_book->GetColorSpace();
    PickerBgr targetRgb{};
    if (space != kBookSpaceLab && space != kBookSpaceCmyk) {
        // Books other than Lab and CMYK are compared in RGB, so the target is converted once
        // instead of converting every colour.
        m_pSetup->LabToRgb(m_target, targetRgb.data());
    }
    double best = 1e200;
    int found = -1;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        // Entries without a name are never chosen; a book with no named colours gives -1.
        if (colors[i].name.empty()) {
            continue;
        }
        double d = 0;
        if (space == kBookSpaceLab || space == kBookSpaceCmyk) {
            const PickerLab lab = ColorLab(static_cast<int>(i));
            for (int k = 0; k < 3; ++k) {
                // Sums squared differences without a root, which orders the colours the same way:
                // differences of 3, 4 and 0 give 25.
                const double diff = double(lab[k]) - double(m_target[k]);
                d += diff * diff;
            }
        } else {
            const auto& c = colors[i].components;
            for (int k = 0; k < 3; ++k) {
                const double diff = double(c[k]) - double(targetRgb[2 - k]);
                d += diff * diff;
            }
        }
        // The strict comparison gives ties to the lowest index. Stopping at an exact match
        // therefore saves time without changing the result.
        if (d < best) {
            best = d;
            found = static_cast<int>(i);
            if (d == 0 && space != kBookSpaceRgb) {
                break;
            }
        }
    }
    return found;
}

// Binary search through m_nameIndex. Without an exact match it returns the last entry probed, a
// neighbour in the sort order: among "10", "20" and "30", "15" finds "10" and "25" finds "30".
// Only an empty book gives -1, so callers cannot tell a match from a neighbour.
int CColorBooksModel::FindName(const std::string& name) const {
    if (m_nameIndex.empty()) {
        return -1;
    }
    const auto& colors = m_book->GetColors();
    int lo = 0;
    int hi = static_cast<int>(m_nameIndex.size()) - 1;
    int probed = 0;
    while (lo <= hi) {
        probed = lo + (hi - lo) / 2;
        const std::string& here =
            colors[static_cast<std::size_t>(m_nameIndex[static_cast<std::size_t>(probed)])].name;
        const int cmp = here.compare(name);
        if (cmp == 0) {
            break;
        }
        if (cmp < 0) {
            lo = probed + 1;
        } else {
            hi = probed - 1;
        }
    }
    return m_nameIndex[static_cast<std::size_t>(probed)];
}

void CColorBooksModel::SetColor(int model, int quiet) {
    // The model number says which member holds the input: 1 is m_rgb, 2 m_lab, 3 m_cmyk and 6 the
    // name in m_strColorName. The input form is kept exactly and the other two are derived from
    // it.
    switch (model) {
        case 1:
            m_pSetup->RgbToLab(m_rgb, m_lab.data());
            m_pSetup->LabToCmyk(m_lab, m_cmyk.data());
            break;
        case 2:
            m_pSetup->LabToRgb(m_lab, m_rgb.data());
            m_pSetup->LabToCmyk(m_lab, m_cmyk.data());
            break;
        case 3:
            m_pSetup->CmykToLab(m_cmyk, m_lab.data());
            m_pSetup->LabToRgb(m_lab, m_rgb.data());
            break;
        case 6: {
            PickerLab lab{};
            // A name from another book makes LabOfName load that book, which can run a nested
            // SetColor through ApplySelection. Storing the Lab value afterwards lets the named
            // colour win; a name that fails leaves m_lab alone.
            if (LabOfName(m_strColorName, lab)) {
                m_lab = lab;
            }
            m_pSetup->LabToRgb(m_lab, m_rgb.data());
            m_pSetup->LabToCmyk(m_lab, m_cmyk.data());
            break;
        }
        default:
            break;
    }
    // The target must be set before FindNearest, which compares against it.
    m_target = m_lab;
    m_nSel = FindNearest();
    m_nRows = PageSize();
    PlacePageFromSelection();
    m_strName = m_nSel >= 0 ? m_book->GetColors()[static_cast<std::size_t>(m_nSel)].name : "";
    m_strColorName = orv::FormatC("%d*%s", m_nBookIndex + 1, m_strName.c_str());
    // The texts describe the working colour in the book's colour space, not the selected entry,
    // and the two can differ. Subtracting 128 restores the sign of a and b: a byte of 100 shows as
    // -28.
    switch (m_book->GetColorSpace()) {
        case kBookSpaceLab:
            m_strData = {orv::FormatC("L:%8d", Percent(m_lab[0])),
                         orv::FormatC("a:%8d", m_lab[1] - 128),
                         orv::FormatC("b:%8d", m_lab[2] - 128), ""};
            break;
        case kBookSpaceCmyk:
            m_strData = {orv::FormatC("C:%8d", InkPercent(m_cmyk[0])),
                         orv::FormatC("M:%8d", InkPercent(m_cmyk[1])),
                         orv::FormatC("Y:%8d", InkPercent(m_cmyk[2])),
                         orv::FormatC("K:%8d", InkPercent(m_cmyk[3]))};
            break;
        default:
            m_strData = {orv::FormatC("R:%8d", m_rgb[2]), orv::FormatC("G:%8d", m_rgb[1]),
                         orv::FormatC("B:%8d", m_rgb[0]), ""};
            break;
    }
    // The child picker follows even while there is no window; the parent is updated only with a
    // window and when quiet is 0.
    if (m_pChildPicker != nullptr) {
        m_pChildPicker->m_newRgb = m_rgb;
        m_pChildPicker->UpdateColor(kModelRgb, 1);
    }
    if (!m_bWindowExists) {
        return;
    }
    Changed();
    if (quiet == 0 && m_pParentPicker != nullptr) {
        m_pParentPicker->m_newRgb = m_rgb;
        m_pParentPicker->UpdateColor(kModelRgb, 1);
    }
}

void CColorBooksModel::ApplySelection() {
    const int count = ColorCount();
    if (count <= 0) {
        m_nSel = -1;
        return;
    }
    // Lets callers step one past either end: -1 becomes 0 and count becomes the last colour.
    m_nSel = std::clamp(m_nSel, 0, count - 1);
    const auto& c = m_book->GetColors()[static_cast<std::size_t>(m_nSel)].components;
    // Passes the components on in the book's own space, so they are not converted before SetColor.
    // Its new search may then move m_nSel, since of equal colours the first named one is chosen.
    switch (m_book->GetColorSpace()) {
        case kBookSpaceLab:
            m_lab = {c[0], c[1], c[2]};
            SetColor(2, 0);
            break;
        case kBookSpaceCmyk:
            m_cmyk = {c[0], c[1], c[2], c[3]};
            SetColor(3, 0);
            break;
        default:
            m_rgb = {c[2], c[1], c[0]};
            SetColor(1, 0);
            break;
    }
}

void CColorBooksModel::SwatchClick() {
    // Goes from the target to the nearest book colour. With an empty book ApplySelection stops
    // early and m_lab keeps the target's value.
    m_lab = m_target;
    m_nSel = FindNearest();
    PlacePageFromSelection();
    ApplySelection();
}

void CColorBooksModel::TakeLab(PickerLab lab) {
    m_lab = lab;
    // The first call finds the book colour nearest to the given one; ApplySelection then replaces
    // the working colour with that book colour, so a parent picker is updated twice and ends with
    // the second.
    SetColor(2, 0);
    ApplySelection();
}

void CColorBooksModel::Changed() {
    if (m_bWindowExists && m_onChanged) {
        m_onChanged();
    }
}

std::vector<CColorBooksModel::Band> CColorBooksModel::PageBands() {
    std::vector<Band> bands;
    const int size = PageSize();
    const int count = ColorCount();
    if (size <= 0 || count <= 0) {
        m_nRows = 0;
        return bands;
    }
    const auto& colors = m_book->GetColors();
    int named = 0;
    // Counts the named colours of the page, so a page of 7 with 5 names shows 5 rows. A page
    // without any names shows all its rows.
    for (int i = m_nPage * size; i < m_nPage * size + size && i < count; ++i) {
        named += colors[static_cast<std::size_t>(i)].name.empty() ? 0 : 1;
    }
    m_nRows = named == 0 ? size : named;
    for (int k = 0; k < m_nRows; ++k) {
        // A row past the end of the book repeats the last colour instead of reading outside the
        // list.
        const int index = std::min(m_nPage * size + k, count - 1);
        Band band;
        band.colorIndex = index;
        band.label = m_book->GetPrefix() + colors[static_cast<std::size_t>(index)].name +
                     m_book->GetPostfix();
        band.rgb = ColorRgb(index);
        bands.push_back(std::move(band));
    }
    return bands;
}

int CColorBooksModel::SelectedRow() const {
    const int size = PageSize();
    // Turning pages leaves the selection where it was, so it may lie off the shown page; that
    // gives -1.
    if (size <= 0 || m_nSel < m_nPage * size || m_nSel >= m_nPage * size + size) {
        return -1;
    }
    return m_nSel - m_nPage * size;
}

void CColorBooksModel::PageUp() {
    m_nPage = std::max(m_nPage - 1, 0);
    Changed();
}

void CColorBooksModel::PageDown() {
    const int size = PageSize();
    if (size <= 0) {
        return;
    }
    // The division rounds down, which reaches a partly filled last page: 20 colours at 7 a page
    // allow pages 0 to 2.
    m_nPage = std::min(m_nPage + 1, ColorCount() / size);
    Changed();
}

void CColorBooksModel::ListClick(int y, int listTop, int listHeight) {
    const int size = PageSize();
    // A list lower than its row count would give a band height of 0 and a division by zero below.
    if (size <= 0 || m_nRows <= 0 || listHeight < m_nRows) {
        return;
    }
    const int band = listHeight / m_nRows;
    // With a height of 140 and 7 rows a band is 20 high, so 45 below the top is row 2, and on page
    // 1 that is colour 9. The clamp gives pixels left over at the bottom to the last row.
    const int row = std::clamp((y - listTop) / band, 0, m_nRows - 1);
    m_nSel = std::min(m_nPage * size + row, ColorCount() - 1);
    ApplySelection();
}

void CColorBooksModel::DragOutsideList(int y, int listTop) {
    // Expects a y outside the list, so anything beyond the top edge counts as below it.
    if (y > listTop) {
        PageDown();
    } else {
        PageUp();
    }
}

int CColorBooksModel::StripColorIndex(int y, int stripHeight) const {
    const int size = PageSize();
    const int count = ColorCount();
    if (size <= 0 || count <= 0 || stripHeight <= 0) {
        return -1;
    }
    // Scales y to a colour and then to its page, and returns the middle colour of that page. With
    // 70 colours, 7 a page and a strip 100 high, y 55 is page 5 and colour 38.
    const int pageY = static_cast<int>(y * (static_cast<double>(count) / stripHeight) / size);
    return std::min(pageY * size + size / 2, count - 1);
}

int CColorBooksModel::PageMarkerY(int stripTop, int stripHeight) const {
    // At least one page, so that an empty book does not divide by zero.
    const int pages = std::max(m_book->GetPageCount(), 1);
    const double step = (stripHeight - 1) / static_cast<double>(pages);
    // Half a step centres the marker in its page's part: 10 pages on a height of 101 give steps of
    // 10, so page 3 is at 35 below the top.
    return stripTop + static_cast<int>(step) / 2 + NearestInt(m_nPage * step);
}

void CColorBooksModel::StripClick(int y, int stripTop, int stripHeight) {
    const int pages = std::max(m_book->GetPageCount(), 1);
    const int span = stripHeight - 1;
    if (PageSize() <= 0 || span <= 0) {
        return;
    }
    const double step = span / static_cast<double>(pages);
    const int offset = std::clamp(y - stripTop, 0, span);
    // Adding 0.4 moves to the next page from about six tenths of a step: with steps of 10, offset
    // 33 gives page 3 and 37 gives page 4. The minimum is needed for a click at the very bottom,
    // which would come out as pages.
    m_nPage = std::min(static_cast<int>(offset / step + 0.4), pages - 1);
    Changed();
}

void CColorBooksModel::KeyUp() {
    const int size = PageSize();
    if (size <= 0 || m_nSel < 0) {
        return;
    }
    // Turns the page when the selection is on its first colour. ApplySelection then clamps the new
    // index and places the page from the selection it ends with.
    if (m_nSel == m_nPage * size) {
        PageUp();
    }
    --m_nSel;
    ApplySelection();
}

void CColorBooksModel::KeyDown() {
    const int size = PageSize();
    if (size <= 0 || m_nSel < 0) {
        return;
    }
    if (m_nRows > 0 && m_nSel % m_nRows == m_nRows - 1) {
        PageDown();
    }
    // May run one past the last colour; ApplySelection brings it back.
    ++m_nSel;
    ApplySelection();
}

void CColorBooksModel::TypeChar(char c) {
    // Characters collect here until TypedNumberDone looks them up.
    m_strTyped.push_back(c);
    Changed();
}

void CColorBooksModel::TypedNumberDone() {
    // Takes the neighbour FindName gives when the typed text matches no name exactly, so only an
    // empty book ends in the branch below.
    const int found = FindName(m_strTyped);
    m_strTyped.clear();
    if (found < 0) {
        Changed();
        return;
    }
    m_nSel = found;
    m_lab = ColorLab(found);
    PlacePageFromSelection();
    ApplySelection();
}

std::string CColorBooksModel::NewColorTip() {
    if (m_nSel < 0) {
        return {};
    }
    const auto& c = m_book->GetColors()[static_cast<std::size_t>(m_nSel)].components;
    switch (m_book->GetColorSpace()) {
        case kBookSpaceLab:
            return orv::FormatC("L=%d,a=%d,b=%d", Percent(c[0]), c[1] - 128, c[2] - 128);
        case kBookSpaceCmyk:
            return orv::FormatC("C=%d,M=%d,Y=%d,K=%d", InkPercent(c[0]), InkPercent(c[1]),
                                InkPercent(c[2]), InkPercent(c[3]));
        default:
            // Components are already red first, unlike PickerBgr in OldColorTip.
            return orv::FormatC("R=%d,G=%d,B=%d", c[0], c[1], c[2]);
    }
}

std::string CColorBooksModel::OldColorTip() {
    switch (m_book->GetColorSpace()) {
        case kBookSpaceLab:
            return orv::FormatC("L=%d,a=%d,b=%d", Percent(m_target[0]), m_target[1] - 128,
                                m_target[2] - 128);
        case kBookSpaceCmyk: {
            PickerCmyk cmyk{};
            // The target is held as Lab only, so it is converted to the book's space for the text.
            m_pSetup->LabToCmyk(m_target, cmyk.data());
            return orv::FormatC("C=%d,M=%d,Y=%d,K=%d", InkPercent(cmyk[0]), InkPercent(cmyk[1]),
                                InkPercent(cmyk[2]), InkPercent(cmyk[3]));
        }
        default: {
            PickerBgr rgb{};
            m_pSetup->LabToRgb(m_target, rgb.data());
            return orv::FormatC("R=%d,G=%d,B=%d", rgb[2], rgb[1], rgb[0]);
        }
    }
}

// Accepts "#RRGGBB", "-1*L-a-b" with L in percent and signed a and b, "-2*x-y-z" with raw bytes,
// "n*name" for book n, and a bare name for book 1. A name from another book makes that book the
// current one. On failure lab is left untouched.
bool CColorBooksModel::LabOfName(const std::string& name, PickerLab& lab) {
    if (!name.empty() && name[0] == '#') {
        unsigned r = 0, g = 0, b = 0;
        if (name.size() < 7 || std::sscanf(name.c_str(), "#%02X%02X%02X", &r, &g, &b) != 3) {
            return false;
        }
        m_pSetup->RgbToLab(PickerBgr{ClampByte(int(b)), ClampByte(int(g)), ClampByte(int(r))},
                           lab.data());
        return true;
    }
    const auto star = name.find('*');
    int book = 1;
    // The name is copied before LoadBook runs, because SetColor passes m_strColorName itself and
    // LoadBook overwrites that string.
    std::string colorName = name;
    if (star != std::string::npos) {
        int number = 0;
        if (std::sscanf(name.c_str(), "%d", &number) != 1) {
            return false;
        }
        const std::string rest = name.substr(star + 1);
        if (number == -1 || number == -2) {
            int x = 0, y = 0, z = 0;
            if (std::sscanf(rest.c_str(), "%d-%d-%d", &x, &y, &z) != 3) {
                return false;
            }
            // "-1*100-0-0" gives the bytes 255, 128, 128, the same as "-2*255-128-128".
            lab = number == -1 ? PickerLab{ClampByte(NearestInt(x * 255.0 / 100.0)),
                                           ClampByte(y + 128), ClampByte(z + 128)}
                               : PickerLab{ClampByte(x), ClampByte(y), ClampByte(z)};
            return true;
        }
        // A number outside the table falls back to book 1.
        book = number >= 1 && number <= kBookCount ? number : 1;
        colorName = rest;
    }
    if (book - 1 != m_nBookIndex) {
        m_nBookIndex = book - 1;
        LoadBook(g_colorBookTable[static_cast<std::size_t>(m_nBookIndex)].resourceId);
    }
    const int found = FindName(colorName);
    if (found < 0) {
        return false;
    }
    lab = ColorLab(found);
    return true;
}

std::optional<std::string> CColorBooksModel::BookTextOfName(const std::string& name) const {
    if (name.find('*') == std::string::npos) {
        return std::nullopt;
    }
    int number = 0;
    // If no number can be read, number stays 0 and book 1 is taken.
    std::sscanf(name.c_str(), "%d", &number);
    if (number == -1 || number == -2) {
        return std::string("Lab");
    }
    const int book = number >= 1 && number <= kBookCount ? number : 1;
    const std::string text = g_colorBookTable[static_cast<std::size_t>(book - 1)].text;
    // Drops the three-character number, so " 9 HKS Z" gives "HKS Z". The current book does not
    // change here.
    return text.size() > 3 ? text.substr(3) : std::string();
}

std::string CColorBooksModel::NameOfLab(PickerLab lab) {
    const int L = Percent(lab[0]);
    const int a = lab[1] - 128;
    const int b = lab[2] - 128;
    // Near white and near black are written as Lab values instead of a book colour: bytes 255,
    // 129, 127 give "-1*100-1--1", which LabOfName reads back to the same bytes.
    if ((L > 97 && std::abs(a) <= 2 && std::abs(b) <= 2) || lab[0] < 2) {
        return orv::FormatC("-1*%d-%d-%d", L, a, b);
    }
    const PickerLab saved = m_target;
    // FindNearest searches for m_target, so the target is swapped for the search and put back; the
    // picker's own state stays as it was.
    m_target = lab;
    const int nearest = FindNearest();
    m_target = saved;
    const std::string colorName =
        nearest >= 0 ? m_book->GetColors()[static_cast<std::size_t>(nearest)].name : "";
    return orv::FormatC("%d*%s", m_nBookIndex + 1, colorName.c_str());
}

std::string CColorBooksModel::NameOfRgb(PickerBgr rgb) {
    PickerLab lab{};
    m_pSetup->RgbToLab(rgb, lab.data());
    return NameOfLab(lab);
}

bool CColorBooksModel::RgbOfName(const std::string& name, PickerBgr& rgb) {
    PickerLab lab{};
    // Can change the current book, as LabOfName does; rgb is written only on success.
    if (!LabOfName(name, lab)) {
        return false;
    }
    m_pSetup->LabToRgb(lab, rgb.data());
    return true;
}
