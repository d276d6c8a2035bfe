#include "propertyrun/RunLogic.h"
#include "office/Leftovers.h"
#include "office/PlainWords.h"
#include "propertyrun/KeepDocument.h"

#include <QScopeGuard>

void PropertyRun::start()
{
    if (IsRunning)
        return;
    IsRunning = true;
    list_.hold(true);
    const auto release = qScopeGuard([this] { list_.hold(false); });
    Statements s(location::Run, page_.reporter());
    RunChoices choices;
    // The route is the run's from its start to its end.
    bool keep = false;
    s.run(102, [&] {
        choices = page_.choices();
        keep = page_.keepsDocuments();
    });

    auto refuse = [&](int number, const QString& message) { s.run(number, [&] { page_.tell(message); }); };
    const auto yield = [&] { pacing_.yieldNow(); };
    if (s.test(104, [&] { return list_.count() == 0; })) {
        refuse(252, QStringLiteral("No files added."));
    } else if (s.test(106, [&] { return !FolderExists(choices.outputFolder); })) {
        refuse(250, QStringLiteral("Folder does not exist. Please select another folder."));
    } else if (s.test(108, [&] {
                   return office::reasonOfFolder(choices.outputFolder, 0) == office::Reason::PermissionDenied;
               })) {
        // Refused before any document is loaded, rather than once for every document.
        refuse(251, QStringLiteral("Folder is not writable. Please select another folder."));
    } else {
        int n = 0;
        OutputGuard guard;
        s.run(112, [&] {
            n = list_.count();
            for (const QString& row : list_.paths())
                guard.addSource(row);
        });
        // What a killed run left beside the documents and their outputs goes first.
        QStringList documents;
        for (const QString& row : list_.paths())
            documents << row << outputPathFor(row, choices.outputFolder);
        office::removeLeftoversOfKilledRuns(documents);
        int worked = 0;
        bool shortened = false;
        for (int i = 1; i <= n; ++i) {
            const int failuresBefore = s.failures();
            std::optional<QString> source;
            s.run(114, [&] {
                source = list_.at(i - 1);
                // The choices as the page shows them when the document's turn comes.
                choices = page_.choices();
            });
            // The list was shortened while the run went on: the run ends here.
            if (!source) {
                shortened = true;
                break;
            }
            s.run(116, [&] { page_.setProgress(double(i) / double(list_.count()) * 100.0); });
            s.run(118, [&] { page_.setProgressText(QStringLiteral("Processing: ") + FileNameFromPath(*source)); });
            s.run(120, yield);
            // A document the package engine leaves to the office goes the office's way.
            if (!keep || !keepDocument(s, choices, *source, guard))
                changeDocument(s, office_, choices, *source, guard, pacing_);
            if (s.failures() == failuresBefore)
                ++worked;
        }
        s.run(238, [&] { page_.resetPointer(); });
        s.run(240, [&] { page_.setProgress(0); });
        s.run(242, [&] { page_.setProgressText(QStringLiteral("Progress Bar")); });
        // "Done." only when every row worked: a run cut short or with failures says so.
        s.run(248, [&] {
            if (shortened)
                page_.tell(QStringLiteral("Stopped: the list changed during the run. %1 of %2 documents were changed.")
                               .arg(worked)
                               .arg(n));
            else if (worked < n)
                page_.tell(QStringLiteral("Finished with failures: %1 of %2 documents were not changed.")
                               .arg(n - worked)
                               .arg(n));
            else
                page_.tell(QStringLiteral("Done."));
        });
    }
    s.run(254, [&] { IsRunning = false; });
}
