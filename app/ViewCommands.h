#pragma once
// CViewCommands: the layer view's commands that are not about viewing: the
// clipboard (Copy, Cut, Paste as layer) and clearing the user's print jobs.
// The dialogs of other subsystems that the view's menus open are commands of
// the registry (widgets/DialogCommands.h).
// The view owns it; it reaches the view only through CLayerViewAccess.

class CLayerViewAccess;
namespace orv {
class IPrintQueue;
}

class CViewCommands {
public:
    explicit CViewCommands(CLayerViewAccess& view) : m_view(view) {}
    CViewCommands(const CViewCommands&) = delete;
    CViewCommands& operator=(const CViewCommands&) = delete;

    // Puts the commands and their updates on the view.
    void RegisterCommands();

    // The print queues that Clear Print Jobs empties (not owned; null: none).
    static void SetPrintQueue(orv::IPrintQueue* queue);
    static bool ClipboardHasPicture();

    void OnEditCopy();
    void OnEditCut();
    void OnPasteAsLayer();
    void OnClearPrintJobs();
    bool CanCopy() const;

private:
    CLayerViewAccess& m_view;
};
