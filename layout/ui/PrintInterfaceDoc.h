#pragma once
// CPrintInterfaceDoc: the document of a print job or template. It owns the
// CLayoutModel, reads job (.pjf) and template (.ptf) files into it, sizes the
// layout surface (one media width wide, two long, at the layout resolution)
// and guards the closing of a changed job. Until its view exists the model's
// host requests are answered here; afterwards they go to the view.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "layout/LayoutHost.h"
#include "widgets/DocView.h"

class CLayoutModel;

class CPrintInterfaceDoc : public CDocument {
public:
    CPrintInterfaceDoc();
    ~CPrintInterfaceDoc() override;

    // A new empty job titled "Job<n>" on a surface of the profile's media.
    bool OnNewDocument() override;
    // Reads a job, or a template when the name ends in ".ptf" (any case) or
    // the next open asks for one. A file that does not read shows its error
    // and opens nothing.
    bool OnOpenDocument(const std::string& path) override;
    // The close guard: refuses while the printer prints (61301); a changed
    // layout asks to save (61453 for a job, 61488 for a template) and writes
    // without a dialog only to an absolute path ending ".pjf" or ".ptf".
    bool SaveModified() override;
    // A job's title is its whole path: Save writes there.
    void SetPathName(std::string path) override;

    CLayoutModel& Model() const { return *m_model; }
    // The drawing surface in layout pixels: W = the media width at the layout
    // resolution, H = 2 W.
    int SurfaceWidth() const { return m_surfaceWidth; }
    int SurfaceHeight() const { return m_surfaceHeight; }
    void FitSurface();

    // The view answers the model's host requests while it is attached.
    void AttachHost(ILayoutHost* host);
    ILayoutHost& Host() const;

    // The next open reads the file as a template (true) or a job (false)
    // whatever its extension; cleared by that open.
    static void SetNextOpenAsTemplate(std::optional<bool> asTemplate);

    // Set when a job file was read; the view takes it when it is made.
    bool m_bJobFileOpened = false;

private:
    class Relay;
    std::unique_ptr<Relay> m_relay;
    std::unique_ptr<CLayoutModel> m_model;
    int m_surfaceWidth = 0;
    int m_surfaceHeight = 0;
};

// The screen width the layout resolution is computed from (a full-screen
// window's width).
int LayoutScreenWidth();
