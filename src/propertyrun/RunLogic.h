#pragma once
// The batch run over the listed documents, apart from any window: it reads the rows and the
// choices through RunPage, so that the options page and a command line drive the same run.
#include "office/Office.h"

#include <QSet>
#include <QString>
#include <optional>

class QWidget;
class Statements;

// What the run reads and shows. Rows are numbered from 1.
class RunPage {
public:
    virtual ~RunPage() = default;
    virtual int rowCount() const = 0;
    // The text of row i; none when the row no longer exists.
    virtual std::optional<QString> rowText(int i) const = 0;
    // The option buttons by number (1, 3, 4, 15, 17) and the text boxes (1, 2, 7, 8, 13).
    virtual bool option(int number) const = 0;
    virtual QString text(int number) const = 0;
    virtual void setProgress(double value) = 0;
    virtual void setProgressText(const QString& text) = 0;
    virtual void resetPointer() = 0;
    // The window that owns the run's message boxes.
    virtual QWidget* owner() const = 0;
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

struct RunSettings {
    double pauseSeconds = 2.0; // the pause after each store, so that the user sees the document
};

// The work on one document, statements 122 to 234 of the run, reported through s.
void changeDocument(Statements& s, office::Office& office, const RunPage& page, const QString& source,
                    OutputGuard& guard, const RunSettings& settings);

class BatchRun {
public:
    BatchRun(office::Office& office, RunPage& page, RunSettings settings = {})
        : office_(office), page_(page), settings_(settings) {}

    // The Start button: refusals, then every row in list order, then "Done.".
    void PushButton1_Click();

    bool IsRunning = false;
    RunSettings& settings() { return settings_; }

private:
    office::Office& office_;
    RunPage& page_;
    RunSettings settings_;
};
