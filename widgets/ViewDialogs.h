#pragma once
// The dialogs of other subsystems that the views' commands open: a
// subsystem's ui library puts its opener under a command id, and the views
// answer the command through it (and grey the command while it has none), so
// neither side needs the other's classes.

#include <functional>

// An empty opener takes the id's opener away.
void SetViewDialog(unsigned id, std::function<void()> opener);
bool HasViewDialog(unsigned id);
// The opener under the id; empty when there is none.
std::function<void()> ViewDialogOpener(unsigned id);
