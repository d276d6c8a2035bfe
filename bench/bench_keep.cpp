// The options page's run that keeps each document as it is: the wall time of a run over many
// ODF packages on the page itself (offscreen), its progress bar and event-loop yields included.
#include "FakeOffice.h"
#include "Packages.h"
#include "ScriptedDialogs.h"
#include "TestSettings.h"

#include "propertyrun/Form2.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    // A platform the caller already set is kept; otherwise offscreen lets the page be shown
    // without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A non-numeric argument gives 0, and the list still holds doc0, so at least one document is
    // run.
    const int documents = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    TestSettings settings;
    QTemporaryDir dir;
    const QString in = dir.path() + QStringLiteral("/in/"), out = dir.path() + QStringLiteral("/out/");
    QDir().mkpath(in);
    QDir().mkpath(out);
    makePackage(in + QStringLiteral("doc0.odt"), Meta{QStringLiteral("Old title"), QStringLiteral("Subject"),
                                                      QStringLiteral("Comment"), {QStringLiteral("k")}});
    DocumentRows list;
    list.append(in + QStringLiteral("doc0.odt"));
    // Every copy is appended in order after doc0, so the page's rows match the files on disk.
    for (int i = 1; i < documents; ++i) {
        const QString path = in + QStringLiteral("doc%1.odt").arg(i);
        QFile::copy(in + QStringLiteral("doc0.odt"), path);
        list.append(path);
    }

    ScriptedDialogs d;
    FakeOffice office;
    QWidget form1;
    Form2 page(office, &form1, list);
    page.Form_Load();
    page.KeepDocuments->setChecked(true);
    page.Text1->setText(QStringLiteral("New title"));
    page.Text13->setText(out);
    page.show();
    QElapsedTimer wall;
    // Started just before the click, so only the run itself is timed, not the documents' creation
    // or the page's setup.
    wall.start();
    page.PushButton1_Click();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    std::printf("documents: %d\nwall time: %.2f s (%.2f ms each)\noffice calls: %lld\nends with: %s\n", documents,
                seconds, 1000.0 * seconds / documents, qlonglong(office.calls.size()),
                qPrintable(d.informations().join(QStringLiteral(" | "))));
    // The exit status is 1 when the scripted dialogs recorded any failure.
    return d.failures().isEmpty() ? 0 : 1;
}
