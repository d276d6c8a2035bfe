#pragma once
// The batch run over the listed documents, apart from any window: the options page and the
// command line hand it the same typed choices and document list, and drive the same run.
#include "office/Office.h"
#include "shell/DocumentList.h"
#include "shell/FailureReport.h"

#include <QSet>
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

// What the run reads from and shows on its page, besides the document list.
class RunPage {
public:
    virtual ~RunPage() = default;
    virtual RunChoices choices() const = 0;
    virtual void setProgress(double value) = 0;
    virtual void setProgressText(const QString& text) = 0;
    virtual void resetPointer() = 0;
    // A message for the user: the refusals before a run and "Done." after it.
    virtual void tell(const QString& message) = 0;
    // Where the failures of the run's statements go.
    virtual Statements::Reporter reporter() = 0;
};

// The window's share in the run: yields to its event loop between steps, and the pause after
// each store that lets the user see the document. A run without a window leaves both empty.
struct RunPacing {
    std::function<void()> yield;
    std::function<void()> pause;
};

// The text after the last separator; the whole path without one; empty after a trailing one.
QString FileNameFromPath(const QString& path);
// The source's file name without its last extension, plus ".odt", in folder.
QString outputPathFor(const QString& source, const QString& folder);

// Keeps a run from storing a document over another listed source, or over an output that an
// earlier document of the same run wrote. Storing a document over itself stays allowed.
class OutputGuard {
public:
    void addSource(const QString& path);
    // Throws Failure when storing source at output would destroy another document of the run.
    void check(const QString& source, const QString& output) const;
    void wrote(const QString& output);

    static QString identity(const QString& path);

private:
    QSet<QString> sources_;
    QSet<QString> written_;
};

// The work on one document, statements 122 to 234 of the run, reported through s.
void changeDocument(Statements& s, office::Office& office, const RunChoices& choices, const QString& source,
                    OutputGuard& guard, const RunPacing& pacing = {});

// The options page's run of the four properties over the list's documents (the command line's
// run is batch::runChanges).
class PropertyRun {
public:
    PropertyRun(office::Office& office, const DocumentList& list, RunPage& page, RunPacing pacing = {})
        : office_(office), list_(list), page_(page), pacing_(std::move(pacing)) {}

    // Refusals, then every row in list order, then "Done."; ignored while a run goes on.
    void start();

    bool IsRunning = false;
    RunPacing& pacing() { return pacing_; }

private:
    office::Office& office_;
    const DocumentList& list_;
    RunPage& page_;
    RunPacing pacing_;
};
