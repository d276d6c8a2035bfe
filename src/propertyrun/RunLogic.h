#pragma once
// The options page's run over the listed documents, apart from any window; its work on each
// document is the office's changeDocument, which the command line's office route shares.
#include "office/ChangeDocument.h"
#include "shell/DocumentList.h"
#include "shell/FailureReport.h"

#include <QString>

// What the run reads from and shows on its page, besides the document list.
class RunPage {
public:
    virtual ~RunPage() = default;
    virtual RunChoices choices() const = 0;
    // True: each document keeps everything but its four properties, changed inside it by the
    // package engine (no office load, no re-save, no pause); false: the office route. Read once,
    // when the run starts.
    virtual bool keepsDocuments() const { return false; }
    virtual void setProgress(double value) = 0;
    virtual void setProgressText(const QString& text) = 0;
    virtual void resetPointer() = 0;
    // A message for the user: the refusals before a run and "Done." after it.
    virtual void tell(const QString& message) = 0;
    // Where the failures of the run's statements go.
    virtual Statements::Reporter reporter() = 0;
};

// The options page's run of the four properties over the list's documents (the command line's
// run is batch::runChanges).
class PropertyRun {
public:
    PropertyRun(office::Office& office, DocumentList& list, RunPage& page, RunPacing pacing = {})
        : office_(office), list_(list), page_(page), pacing_(std::move(pacing)) {}

    // Refusals, then every row in list order, then "Done." when every row worked (else how many
    // failed); ignored while a run goes on. The list is held while the run goes on.
    void start();

    bool IsRunning = false;
    RunPacing& pacing() { return pacing_; }

private:
    office::Office& office_;
    DocumentList& list_;
    RunPage& page_;
    RunPacing pacing_;
};
