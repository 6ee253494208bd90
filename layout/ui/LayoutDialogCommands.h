#pragma once
// The dialogs the layout's block commands open are owned commands of the
// dialogs' registry (widgets/DialogCommands.h), under the ids
// ID_OWNED_LAYOUT_*, with these signatures. The owner comes first; null:
// the main frame the dialog library was installed with. Each returns
// nullopt for Cancel. The program registers the real dialogs, a test its
// scripts; a command whose dialog is not registered is greyed.

#include <QWidget>
#include <optional>
#include <vector>

#include "layout/LayoutColorCombine.h"
#include "layout/LayoutDialogValues.h"
#include "layout/LayoutFraming.h"
#include "layout/LayoutRepeat.h"

class CLayoutModel;

// ID_OWNED_LAYOUT_POSITION, ID_OWNED_LAYOUT_OUTPUT_SIZE: H and V, or Width
// and Height, of the selected block or group.
using LayoutValuePairCommand = std::optional<DialogValuePair>(QWidget* owner, CLayoutModel&);
// ID_OWNED_LAYOUT_BLOCK_INFORMATION (modal, no result), ID_OWNED_LAYOUT_CROP
// and ID_OWNED_LAYOUT_TILE (modeless; they cut the block themselves),
// ID_OWNED_LAYOUT_MAPPING_COLOR (keeps the block's mapped colours on OK),
// ID_OWNED_LAYOUT_PRINT_MARKS_SET (rebuilds, places or deletes the marks
// after OK): a dialog on the layout.
using LayoutDialogCommand = void(QWidget* owner, CLayoutModel&);
// ID_OWNED_LAYOUT_DUPLICATE: how many copies of the selected block.
using LayoutDuplicateCommand = std::optional<DuplicateChoice>(QWidget* owner, CLayoutModel&);
// ID_OWNED_LAYOUT_IMPORT_FILES: Import's multiple-file open dialog.
using LayoutImportFilesCommand = std::optional<ImportChoice>(QWidget* owner, const ImportRequest&);
// ID_OWNED_LAYOUT_REPEAT: opened with the values the layout prefilled.
using LayoutRepeatCommand = std::optional<RepeatDialogValues>(QWidget* owner,
                                                              const RepeatDialogValues&);
// ID_OWNED_LAYOUT_IMAGE_MARGIN: opened with the selected block's margins (cm).
using LayoutImageMarginCommand = std::optional<ImageMarginValues>(QWidget* owner,
                                                                  const ImageMarginValues&);
// ID_OWNED_LAYOUT_CHECK_BAR: Check Bar Set.
using LayoutCheckBarCommand = std::optional<CheckBarValues>(QWidget* owner, const CheckBarValues&);
// ID_OWNED_LAYOUT_COLOR_COMBINE: Color Combine of an indexed block, given a
// mode-2 block's own list (else empty: the dialog reads the block's list).
using LayoutColorCombineCommand = std::optional<ColorCombineResult>(QWidget* owner,
                                                                    const PrintBlock&,
                                                                    std::vector<ColorCombineItem>);
// ID_OWNED_LAYOUT_COLOR_SAMPLE: Print Color Sample of a colour-card page.
using LayoutColorSampleCommand = std::optional<ColorSampleSettings>(QWidget* owner,
                                                                    const PrintBlock&);
// ID_OWNED_LAYOUT_SAMPLE_MEASURE: the sample measurement editor (modal,
// changes nothing in the layout).
using LayoutSampleMeasureCommand = void(QWidget* owner);

// False when the layout command opens a dialog not registered (the command
// is then greyed); true for every other command.
bool LayoutDialogCanRun(unsigned commandId);
// The colour commands' dialogs as registered, run with the owner.
LayoutColorDialogs LayoutColorDialogsOf(QWidget* owner);
