#pragma once
// The pictures of the toolbar buttons and of the program's windows. Standard
// actions take the freedesktop icon theme's picture of the same name; the
// program's own commands, the program and its job documents have pictures
// drawn for this project (resources/icons/).
#include <QIcon>
#include <string>

struct CommandIconName {
    std::string theme;  // a freedesktop icon name, or empty
    std::string own;    // the name of one of the program's own pictures, or empty
};

// The picture a toolbar command shows; both names empty for a command that has none.
CommandIconName IconNameOf(unsigned id);

// The command's icon: the theme's picture when the theme has one, else the
// program's own; null for a command without a picture.
QIcon CommandIcon(unsigned id);

// The program's own pictures: the application and a print-job document.
QIcon ProgramIcon();
QIcon JobDocumentIcon();
// The picture of one of the program's own icons by name (null when unknown).
QIcon OwnIcon(const std::string& name);
