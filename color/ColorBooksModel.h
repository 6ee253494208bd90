#pragma once
// What the Color Books dialog decides without a window: the book in use and
// its name index, the nearest book colour to a target, the page shown with
// its bands and the page strip, paging, the arrow keys and the typed
// catalogue number, the value texts and tips, the colour-name strings, and
// the link to a Pick Color dialog that keeps the other's colour current.
// Colours are in the picker's forms (color/ColorSetup.h).

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "color/ColorBook.h"
#include "color/ColorSetup.h"

class CPickColorModel;
class CProfile;

class CColorBooksModel {
public:
    static constexpr int kBookCount = 20;

    // winIni: where the book index is written when the model goes (null:
    // the user's win.ini). Loads the book of table entry 0.
    explicit CColorBooksModel(CColorSetup* setup = GetColorSetup(),
                              std::shared_ptr<CProfile> winIni = nullptr);
    ~CColorBooksModel();
    CColorBooksModel(const CColorBooksModel&) = delete;
    CColorBooksModel& operator=(const CColorBooksModel&) = delete;

    // ---- The book -------------------------------------------------------------------------
    // Loads the book of a table entry's resource; its colour count, 0 (an
    // empty book) when it cannot be read.
    int LoadBook(int resourceId);
    // The book box chose a table entry.
    void ChangeBook(int index);
    const CColorBook& Book() const { return *m_book; }
    int ColorCount() const { return m_book->GetColorCount(); }
    int PageSize() const { return m_book->GetPageSize(); }
    // Colour indices sorted by name (bytes as unsigned values, a prefix first).
    const std::vector<int>& NameIndex() const { return m_nameIndex; }

    // ---- Searching ------------------------------------------------------------------------
    // The named colour nearest the target, the first of equals; -1 in a book
    // without named colours.
    int FindNearest();
    // The colour whose name equals the text by binary search over the name
    // index; without an exact match the colour at the last position probed;
    // -1 in an empty book.
    int FindName(const std::string& name) const;

    // ---- The colour -----------------------------------------------------------------------
    // Makes a form the current colour (1 RGB, 2 Lab, 3 CMYK, 6 the colour-name
    // string), selects the nearest book colour and refreshes.
    void SetColor(int model, int quiet);
    // The selection (clamped) becomes the current colour and the target.
    void ApplySelection();
    // A colour's display colour (B, G, R) through the set-up.
    PickerBgr ColorRgb(int index);
    // A colour's Lab form.
    PickerLab ColorLab(int index);
    // The swatch was clicked: back to the target's nearest colour.
    void SwatchClick();
    // A measured colour (or one handed over) as the new Lab colour.
    void TakeLab(PickerLab lab);

    // ---- Pages, list and strip ----------------------------------------------------------
    struct Band {
        int colorIndex = 0;
        std::string label;  // prefix + name + postfix
        PickerBgr rgb{};
    };
    // The bands of the page shown (also sets the row count).
    std::vector<Band> PageBands();
    void PageUp();
    void PageDown();
    // A click or drag in the list at height y of a list starting at top.
    void ListClick(int y, int listTop, int listHeight);
    // While dragging outside the list.
    void DragOutsideList(int y, int listTop);
    // The colour a pixel row of the strip shows.
    int StripColorIndex(int y, int stripHeight) const;
    // Where the page marker stands for the page shown.
    int PageMarkerY(int stripTop, int stripHeight) const;
    // A click or drag on the strip: chooses the page (the selection stays).
    void StripClick(int y, int stripTop, int stripHeight);
    // The row of the selection on the page shown, -1 when not on it.
    int SelectedRow() const;

    // ---- Keys -----------------------------------------------------------------------------
    void KeyUp();
    void KeyDown();
    // Appends a character to the typed catalogue number; the caller starts
    // its 1.5 s timer again and then calls TypedNumberDone.
    void TypeChar(char c);
    void TypedNumberDone();

    // ---- Texts ----------------------------------------------------------------------------
    std::string NewColorTip();
    std::string OldColorTip();

    // ---- Colour-name strings ------------------------------------------------------------
    // The Lab colour a colour-name string names; false when it names none.
    bool LabOfName(const std::string& name, PickerLab& lab);
    // The book-list text of a string's book ("Lab" for the -1 and -2 forms);
    // nullopt for a string without '*'.
    std::optional<std::string> BookTextOfName(const std::string& name) const;
    // A colour as a colour-name string: "-1*L-a-b" for near white and near
    // black, else the nearest book colour's "book*name".
    std::string NameOfLab(PickerLab lab);
    std::string NameOfRgb(PickerBgr rgb);
    bool RgbOfName(const std::string& name, PickerBgr& rgb);

    // ---- State ----------------------------------------------------------------------------
    int m_nBookIndex = 0;
    CPickColorModel* m_pParentPicker = nullptr;
    CPickColorModel* m_pChildPicker = nullptr;
    PickerLab m_lab{};
    PickerCmyk m_cmyk{};
    PickerBgr m_rgb{};
    std::string m_strColorName;
    std::array<std::string, 4> m_strData;
    std::string m_strName;
    std::string m_strTyped;
    int m_nSel = -1;
    int m_nPage = 0;
    int m_nRows = 0;
    PickerLab m_target{};
    bool m_bWindowExists = false;
    // Called after every change while the window exists.
    std::function<void()> m_onChanged;

    CColorSetup* Setup() const { return m_pSetup; }

private:
    void BuildNameIndex();
    void Changed();
    void PlacePageFromSelection();

    CColorSetup* m_pSetup;
    std::shared_ptr<CProfile> m_winIni;
    std::unique_ptr<CColorBook> m_book;
    std::vector<int> m_nameIndex;
};
