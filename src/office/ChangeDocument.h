#pragma once
// The office's work on one document in the run's statements: the options page's run and the
// command line's office route both change a document this way.
#include "office/Office.h"
#include "shell/FailureReport.h"
#include "shell/Outputs.h"
#include "shell/Properties.h"

#include <QString>
#include <functional>
#include <optional>

// The choices of a run: what becomes of the four properties, and where the documents go.
struct RunChoices {
    PropertyEdits properties;
    bool titleFromFileName = false; // the title becomes the document's file name
    QString outputFolder;

    bool operator==(const RunChoices&) const = default;
};

// The window's share in the run: yields to its event loop between steps, and the pause after
// each store that lets the user see the document. A run without a window leaves both empty.
struct RunPacing {
    std::function<void()> yield;
    std::function<void()> pause;

    // Each step is nothing without a window.
    void yieldNow() const
    {
        if (yield)
            yield();
    }
    void pauseNow() const
    {
        if (pause)
            pause();
    }
};

// The work on one document, statements 122 to 234 of the run, reported through s.
void changeDocument(Statements& s, office::Office& office, const RunChoices& choices, const QString& source,
                    OutputGuard& guard, const RunPacing& pacing = {});
