#pragma once
// What the print-layout window shares with the main window it lives in: the
// active layout view, the registry the layout commands went into, the main
// frame, and the File menu's Recent Images. The view, its editing and the
// layout commands all stand on this, so none of them reaches up into another.

class CCommandRegistry;
class CMainFrame;
class CPrintInterfaceView;

// The active print-layout view; null while a layer view or no view is active.
extern CPrintInterfaceView* g_activeLayoutView;

// The registry the layout commands went into (null before registration).
CCommandRegistry* LayoutCommandRegistry();
void SetLayoutCommandRegistry(CCommandRegistry* registry);

// The program's main window; null when there is none.
CMainFrame* LayoutMainFrame();

// Rebuilds the Recent Images submenu of the main window's File menu.
void UpdateRecentImagesMenu();
