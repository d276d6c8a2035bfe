#pragma once
// The office's work on one document in the run's statements: the options page's run and the
// command line's office route both change a document this way.
#include "office/Office.h"
#include "shell/FailureReport.h"
#include "shell/Outputs.h"

#include <QString>
#include <functional>
#include <optional>

// What the title becomes: kept as the document has it, the document's file name, or a text.
struct TitleChoice {
    enum Kind { Keep, FileName, Text };
    Kind kind = Keep;
    QString text; // the new title when kind is Text

    bool operator==(const TitleChoice&) const = default;
};

// The choices of a run. A property with a text is changed to it (an empty text clears it);
// one without is left exactly as the document has it.
struct RunChoices {
    TitleChoice title;
    std::optional<QString> subject;
    std::optional<QString> keywords;
    std::optional<QString> comments;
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
