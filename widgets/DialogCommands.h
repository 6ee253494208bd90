#pragma once
// The dialogs of other subsystems that the views' menus open are commands of
// the registry, answered at the view level: a subsystem's ui library puts
// its dialog under the command id, and the command stays grey while no view
// is active or no library gave it a dialog, so neither the views nor the
// libraries need each other's classes.

#include <functional>

class CCommandRegistry;

// Puts the dialog under the command. Measure Color (20041) refuses with
// "Printing" while a job holds the printer; DigitalPrinter Setup (20042)
// does nothing then, else keeps the printer for its set-up while the dialog
// runs, then has the main window show the printer afresh and calls the
// after-setup hook. CCommandRegistry::RemoveHandler takes the dialog away.
void SetDialogCommand(CCommandRegistry& registry, unsigned id, std::function<void()> open);
// What follows a printer set-up; null: nothing.
void SetAfterPrinterSetup(std::function<void()> hook);
