#pragma once
// The dialogs of other subsystems that the views' commands open: a
// subsystem's ui library puts its opener under a command id, and the views
// answer the command through it (and grey the command while it has none), so
// neither side needs the other's classes.

#include <functional>

class CView;

// An empty opener takes the id's opener away.
void SetViewDialog(unsigned id, std::function<void()> opener);
bool HasViewDialog(unsigned id);
// The opener under the id; empty when there is none.
std::function<void()> ViewDialogOpener(unsigned id);

// Lets a view answer the dialog commands (20041 and the others): 20041
// refuses with "Printing" while a job holds the printer; Digital Printer
// Setup (20042) does nothing then, else keeps the printer for its set-up
// while the opener runs, then has the main window show the printer afresh
// and calls the after-setup hook.
void AddViewDialogCommands(CView& view);
// What follows a printer set-up (the RIP-file print bar's refresh); null: nothing.
void SetAfterPrinterSetup(std::function<void()> hook);
