#pragma once
// IAppHost: what the dialogs and views below the shell need of the
// application object (its view settings, the unit, the recent files and the
// document templates), so that none of them reaches the shell's class.

#include <QColor>
#include <functional>
#include <memory>
#include <string>

class CDocTemplate;
class CDocument;

class IAppHost {
public:
    virtual ~IAppHost() = default;

    // The unit word: the measuring unit in its low four bits (0 none chosen,
    // 2 centimetres), other choices above them.
    virtual int UnitSetting() const = 0;
    virtual void SetUnitSetting(int unit) = 0;
    // View > Display Ruler and the layer view's grid.
    virtual bool RulersShown() const = 0;
    virtual void SetRulersShown(bool shown) = 0;
    virtual bool GridShown() const = 0;
    // Which of the eight rubber-band pens draws (0 black).
    virtual int RubberLineSetting() const = 0;
    // The zoom combo's text was typed into and not yet applied.
    virtual bool ZoomComboEdited() const = 0;
    virtual void SetZoomComboEdited(bool edited) = 0;
    // A print layout was opened in this run.
    virtual void NoteLayoutViewOpened() = 0;

    virtual void AddRecentFile(const std::string& path) = 0;
    virtual void RemoveRecentFile(const std::string& path) = 0;

    virtual void AddDocTemplate(std::unique_ptr<CDocTemplate> docTemplate) = 0;
    virtual CDocTemplate* GetDocTemplate(int resourceId) const = 0;
    // Every job or template file the program is asked to open goes here,
    // whichever way it arrives (File > Open, the recent files, the command
    // line, a job file opened as a picture).
    virtual void SetJobFileOpener(
        std::function<CDocument*(const std::string& path, bool isTemplate)> open) = 0;
    // A document that is not a layer document is about to be made: the
    // layer document last made is no longer the new one.
    virtual void ForgetNewDocument() = 0;
};

// The application object; null while there is none (tests of a lone dialog).
IAppHost* AppHost();
// The shell tells where its application object is to be found.
void SetAppHostSource(IAppHost* (*source)());

// The whole unit word; 2 (centimetres) with no application object.
int AppUnitSetting();
// The unit the dialogs' fields and the rulers measure in (the low four bits
// of the unit word); centimetres with no application object.
int FieldUnit();
// View > Display Ruler; off with no application object.
bool AppRulersShown();
// The pen of rubber bands and lassos: one of eight colours chosen by the
// application's rubber-line setting.
QColor RubberLineColor();
