#pragma once
// The layout's files face: image files become blocks (Import, the recent
// images, colour cards), and jobs (.pjf) and templates (.ptf) are read and
// written.

#include <filesystem>
#include <string>
#include <vector>

#include "layout/LayoutImportState.h"

class ILayoutFiles {
public:
    virtual ~ILayoutFiles() = default;

    // Who asks for the blocks of a file. A new block (Import, a recent image,
    // a colour card, the redo of those) takes the print-mark setting and gets
    // its head and foot marks; a block brought back (a job being read, an
    // undo) has its own marks made again by its caller, so none are made here.
    enum class AddedBlock { New, Restored };
    virtual void AddImageFile(const std::string& path, bool recordUndo = true,
                              AddedBlock added = AddedBlock::New) = 0;
    virtual void OnImport(const std::vector<std::string>& paths) = 0;
    virtual void SelectImportedColorCards(int count) = 0;
    virtual void AddRecentImage(const std::string& path) = 0;
    virtual void RemoveRecentImage(const std::string& path) = 0;

    // Reads a job or template (lines 1 to 5, then the blocks). A malformed
    // file throws 57368 and leaves the model unchanged.
    virtual void OpenJobFile(const std::filesystem::path& path, bool isTemplate) = 0;
    // True when written; a failure is reported and keeps m_bModified.
    virtual bool WriteJobFile(const std::string& path) = 0;
    // The file's bytes (reorders the blocks as a save does).
    virtual std::string FormatJob() = 0;
    virtual int CountJobEntries() = 0;
    virtual void OnSaveJob() = 0;
    virtual void OnSaveJobAs() = 0;
    virtual void OnLoadTemplate(const std::string& chosenPath) = 0;

    // What the last PostScript, EPS or PDF import delivered; the import
    // (ILayoutHost::ImportPostScript) fills it.
    virtual LayoutImportState& ImportState() = 0;
    virtual const LayoutImportState& ImportState() const = 0;
};
