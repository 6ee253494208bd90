#pragma once
// What the print-layout window shares with the main window it lives in: the
// active layout view, the registry the layout commands went into, the main
// frame, the File menu's Recent Images and the unit a layout measures in. The view, its editing and
// the layout commands all stand on this, so none of them reaches up into another.

class CCommandRegistry;
class CPrintInterfaceView;
class IAppHost;
class IMainFrameHost;

// The active print-layout view; null while a layer view or no view is active.
extern CPrintInterfaceView* g_activeLayoutView;

// The registry the layout commands went into (null before registration).
CCommandRegistry* LayoutCommandRegistry();
void SetLayoutCommandRegistry(CCommandRegistry* registry);

// The program's main window; null when there is none.
IMainFrameHost* LayoutMainFrame();

// Rebuilds the Recent Images submenu of the main window's File menu.
void UpdateRecentImagesMenu();

// A layout measures in centimetres when no unit was chosen.
void MeasureInCentimetresUnlessChosen(IAppHost& app);
