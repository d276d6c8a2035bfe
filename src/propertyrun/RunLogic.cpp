#include "propertyrun/RunLogic.h"
#include "office/Leftovers.h"

void PropertyRun::start()
{
    if (IsRunning)
        return;
    IsRunning = true;
    Statements s(location::Run, page_.reporter());
    RunChoices choices;
    s.run(102, [&] { choices = page_.choices(); });

    auto refuse = [&](int number, const QString& message) { s.run(number, [&] { page_.tell(message); }); };
    const auto yield = [&] { pacing_.yieldNow(); };
    if (s.test(104, [&] { return list_.count() == 0; })) {
        refuse(252, QStringLiteral("No files added."));
    } else if (s.test(106, [&] { return !FolderExists(choices.outputFolder); })) {
        refuse(250, QStringLiteral("Folder does not exist. Please select another folder."));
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
        for (int i = 1; i <= n; ++i) {
            std::optional<QString> source;
            s.run(114, [&] {
                source = list_.at(i - 1);
                // The choices as the page shows them when the document's turn comes.
                choices = page_.choices();
            });
            // The list was shortened while the run went on: the run ends here.
            if (!source)
                break;
            s.run(116, [&] { page_.setProgress(double(i) / double(list_.count()) * 100.0); });
            s.run(118, [&] { page_.setProgressText(QStringLiteral("Processing: ") + FileNameFromPath(*source)); });
            s.run(120, yield);
            changeDocument(s, office_, choices, *source, guard, pacing_);
        }
        s.run(238, [&] { page_.resetPointer(); });
        s.run(240, [&] { page_.setProgress(0); });
        s.run(242, [&] { page_.setProgressText(QStringLiteral("Progress Bar")); });
        s.run(248, [&] { page_.tell(QStringLiteral("Done.")); });
    }
    s.run(254, [&] { IsRunning = false; });
}
