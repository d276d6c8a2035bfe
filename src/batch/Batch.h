#pragma once
// The office route's view of one document's choices: the window's own changeDocument reads them
// through the page, as it reads the options page; only the pause after storing is left out.
#include "batch/BatchOptions.h"
#include "office/Office.h"
#include "propertyrun/RunLogic.h"
#include "shell/FailureReport.h"


namespace batch {

// The choices of the command line as the run reads them from the options page. Read-only, so
// that every worker may read it at once.
class OptionsPage final : public RunPage {
public:
    OptionsPage(const Options& options, QString outputFolder);
    int rowCount() const override { return 0; }
    std::optional<QString> rowText(int) const override { return std::nullopt; }
    bool option(int number) const override;
    QString text(int number) const override;
    void setProgress(double) override {}
    void setProgressText(const QString&) override {}
    void resetPointer() override {}
    QWidget* owner() const override { return nullptr; }

private:
    const Options options_;
    const QString outputFolder_;
};

} // namespace batch
