// The pause after each store: wall time against processor time of a run of a few documents.
// The office is the recording fake, so what is measured is the run's own waiting.
#include "BenchSupport.h"
#include "FakeOffice.h"

#include "office/Office.h"
#include "propertyrun/Form2.h"
#include "propertyrun/RunLogic.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// A page that shows nothing.
struct Page : RunPage {
    QString folder;
    RunChoices choices() const override
    {
        RunChoices c;
        c.outputFolder = folder;
        return c;
    }
    void setProgress(double) override {}
    void setProgressText(const QString&) override {}
    void resetPointer() override {}
    void tell(const QString&) override {}
    Statements::Reporter reporter() override { return {}; }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int documents = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 4;
    QTemporaryDir dir;
    FakeOffice office;
    Page page;
    DocumentRows list;
    page.folder = dir.path();
    for (int i = 0; i < documents; ++i) {
        const QString path = dir.path() + QStringLiteral("/doc%1.odt").arg(i);
        list.append(path);
        office.files[office::fileUrl(path)] = office::DocumentInfo{};
    }
    PropertyRun run(office, list, page, windowPacing()); // the window's two-second pause
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = bench::processorSeconds();
    run.start();
    const double cpu = bench::processorSeconds() - cpuBefore;
    const double seconds = bench::seconds(wall);
    std::printf("documents: %d\nwall time: %.2f s\nprocessor time: %.3f s (%.1f%% of the wall time)\n", documents,
                seconds, cpu, 100.0 * cpu / seconds);
    return 0;
}
