#pragma once
// The Browse dialog of the file dialog lives above the shell: the shell
// reaches it through this hook, which app/main.cpp fills.

#include <functional>
#include <vector>

#include "imageio/Browse.h"

class QWidget;

// Shows the entries with the given one selected; the chosen index, or -1.
using BrowseRunner =
    std::function<int(const std::vector<BrowseEntry>& entries, int selection, QWidget* parent)>;

void SetBrowseRunner(BrowseRunner runner);
// -1 without a runner.
int RunBrowse(const std::vector<BrowseEntry>& entries, int selection, QWidget* parent);
