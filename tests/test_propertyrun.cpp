#include "FakeOffice.h"
#include "Packages.h"
#include "ScriptedDialogs.h"
#include "TestSettings.h"
#include "Unprivileged.h"

#include "office/Office.h"
#include "propertyrun/Form2.h"
#include "propertyrun/RunLogic.h"
#include "shell/Dialogs.h"
#include "shell/Pointer.h"
#include "shell/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QDir>
#include <QtTest>

Q_DECLARE_METATYPE(RunChoices)

namespace {

// The rows and choices of a run without a window; messages and failures go to the scripted boxes.
struct TestPage : RunPage {
    DocumentRows list;
    QStringList& rows = list.rows();
    RunChoices choice;
    QList<QPair<double, QString>> progress; // value and text as each was set
    int pointerResets = 0;

    RunChoices choices() const override { return choice; }
    void setProgress(double value) override { progress.append({value, QString()}); }
    void setProgressText(const QString& text) override { progress.append({-1, text}); }
    void resetPointer() override { ++pointerResets; }
    void tell(const QString& message) override { dialogs().information(nullptr, message); }
    Statements::Reporter reporter() override { return failureBox(nullptr); }
};

QString url(const QString& path) { return office::fileUrl(path); }

office::DocumentInfo info(const QString& title, const QString& subject, const QStringList& keywords,
                          const QString& description)
{
    return office::DocumentInfo{title, subject, keywords, description};
}

// The statement numbers quoted by the failure reports shown.
QList<int> reportedLines(const ScriptedDialogs& d)
{
    QList<int> lines;
    static const QRegularExpression at(QStringLiteral("at line (\\d+)\\r"));
    for (const auto& text : d.failures())
        lines << at.match(text).captured(1).toInt();
    return lines;
}

// A run without a window: scripted boxes, a recording office, and the page whose rows and
// choices it reads.
struct RunCase {
    ScriptedDialogs d;
    FakeOffice office;
    TestPage page;
    std::unique_ptr<PropertyRun> run;
};

// The options page, loaded, over a list of its own; its run makes no pause.
struct LoadedPage {
    ScriptedDialogs d;
    FakeOffice office;
    DocumentRows list;
    QWidget form1;
    Form2 f{office, &form1, list};
    LoadedPage()
    {
        f.Form_Load();
        f.run().pacing().pause = {};
    }
    // A listed document that the office can load.
    void listed(const QString& path)
    {
        list.append(path);
        office.files[url(path)] = info("", "", {}, "");
    }
};

// A real sequence of the mouse on a button: press, small moves within it, release.
void pressAndRelease(QWidget* w)
{
    const QPoint at = w->rect().center();
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    QTest::mouseMove(w, at + QPoint(1, 0));
    QTest::mouseMove(w, at + QPoint(2, 1));
    QTest::mouseRelease(w, Qt::LeftButton, {}, at + QPoint(2, 1));
}

// The package's members other than meta.xml and mimetype, as stored.
QList<QByteArray> keptMembers(const QString& path)
{
    QList<QByteArray> kept;
    for (const ZipMember& m : zipMembers(path))
        if (m.name != "meta.xml" && m.name != "mimetype")
            kept << m.name + ' ' + QByteArray::number(m.crc) + ' ' + QByteArray::number(m.method) + ' ' + m.raw;
    return kept;
}

} // namespace

class PropertyRunTest : public QObject {
    Q_OBJECT
    TestSettings settings;
    QTemporaryDir dir;

    QString in(const QString& name) const { return dir.path() + "/in/" + name; }
    QString out(const QString& name) const { return dir.path() + "/out/" + name; }

    std::unique_ptr<RunCase> case_;

    // The case's run, with every "Do not change" and the output folder out/; it ends with the case.
    RunCase& runCase()
    {
        case_.reset(); // an earlier run's boxes go before this one's take their place
        case_ = std::make_unique<RunCase>();
        case_->page.choice.outputFolder = dir.path() + "/out/";
        case_->run = std::make_unique<PropertyRun>(case_->office, case_->page.list, case_->page);
        return *case_;
    }

private slots:
    void initTestCase()
    {
        QDir(dir.path()).mkpath("in");
        QDir(dir.path()).mkpath("out");
    }
    void init() { settings.reset(); }
    void cleanup() { case_.reset(); }

    void names_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("output");
        QTest::newRow("template") << "/docs/my.report.ott" << "/out" << "my.report.ott" << "/out/my.report.odt";
        QTest::newRow("trailing separator") << "/docs/a.odt" << "/out/" << "a.odt" << "/out/a.odt";
        QTest::newRow("root") << "/docs/a.odt" << "/" << "a.odt" << "/a.odt";
        QTest::newRow("no dot") << "/docs/notes" << "/out/" << "notes" << "/out/notes.odt";
        QTest::newRow("dot in folder") << "/my.docs/notes" << "/out" << "notes" << "/out/notes.odt";
        QTest::newRow("hidden name") << "/docs/.notes" << "/out" << ".notes" << "/out/.notes.odt";
        QTest::newRow("spaces and signs") << "/d/a b#1%.odt" << "/o" << "a b#1%.odt" << "/o/a b#1%.odt";
        QTest::newRow("trailing separator in source") << "/docs/" << "/out" << "" << "/out/.odt";
    }
    void names()
    {
        QFETCH(QString, source);
        QFETCH(QString, folder);
        QFETCH(QString, fileName);
        QFETCH(QString, output);
        QCOMPARE(FileNameFromPath(source), fileName);
        QCOMPARE(outputPathFor(source, folder), output);
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty list, bad folder") << QStringList{} << "" << "No files added.";
        QTest::newRow("empty folder text") << QStringList{"/a.odt"} << "" << "Folder does not exist. Please select another folder.";
        QTest::newRow("a file") << QStringList{"/a.odt"} << QCoreApplication::applicationFilePath()
                                << "Folder does not exist. Please select another folder.";
        QTest::newRow("missing") << QStringList{"/a.odt"} << "/no/such/folder/"
                                 << "Folder does not exist. Please select another folder.";
    }
    void refusals()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, folder);
        QFETCH(QString, message);
        auto& [d, office, page, run] = runCase();
        page.rows = rows;
        page.choice.outputFolder = folder;
        run->start();
        QCOMPARE(d.informations(), QStringList{message});
        QVERIFY(d.failures().isEmpty());
        QVERIFY(office.calls.isEmpty());
        QVERIFY(page.progress.isEmpty());
        QVERIFY(!run->IsRunning);
    }

    // Progress while each document loads, then back to 0 and "Progress Bar", then "Done.".
    void progressAndDone()
    {
        auto& [d, office, page, run] = runCase();
        for (const QString name : {"1.odt", "2.odt", "3.odt", "4.odt"}) {
            page.rows << in(name);
            office.files[url(in(name))] = info("t", "s", {"k"}, "c");
        }
        QList<double> atLoad;
        QStringList textAtLoad;
        office.onLoad = [&](const QString&) {
            atLoad << page.progress[page.progress.size() - 2].first;
            textAtLoad << page.progress.last().second;
            QVERIFY(run->IsRunning);
        };
        run->start();
        QCOMPARE(atLoad, (QList<double>{25, 50, 75, 100}));
        QCOMPARE(textAtLoad, (QStringList{"Processing: 1.odt", "Processing: 2.odt", "Processing: 3.odt", "Processing: 4.odt"}));
        QCOMPARE(page.progress.mid(page.progress.size() - 2),
                 (QList<QPair<double, QString>>{{0, QString()}, {-1, "Progress Bar"}}));
        QCOMPARE(page.pointerResets, 1);
        QCOMPARE(d.informations(), QStringList{"Done."});
        QVERIFY(d.failures().isEmpty());
        QVERIFY(!run->IsRunning);
        QCOMPARE(office.count("dispatch .uno:SaveAs"), 4);
        QCOMPARE(office.count("close"), 4);
        QVERIFY(office.files.contains(url(out("4.odt"))));
    }

    // A document that does not load: one report per statement that needs it, then the next one works.
    void failingLoadReportsEachStatement()
    {
        auto& [d, office, page, run] = runCase();
        page.rows = QStringList{in("missing.odt"), in("good.odt")};
        office.files[url(in("good.odt"))] = info("t", "s", {"k"}, "c");
        run->start();
        QCOMPARE(reportedLines(d), (QList<int>{144, 150, 152, 178, 188, 198, 208, 218, 224, 232}));
        QVERIFY(d.failures()[0].contains("in Quillmark2021/08/31.Form2.PushButton1_Click at line 144"));
        QVERIFY(office.files.contains(url(out("good.odt"))));
        QVERIFY(!office.files.contains(url(out("missing.odt"))));
        // "Done." only after a run that worked on every row.
        QCOMPARE(d.informations(), QStringList{"Finished with failures: 1 of 2 documents were not changed."});
    }

    // A file named .odt that is no package is damaged: the office never opens it (it would
    // read it as plain text), the failure says why, and the run goes on.
    void aTextFileNamedOdtIsNeverLoaded()
    {
        auto& [d, office, page, run] = runCase();
        QDir().mkpath(in(""));
        QFile text(in("text.odt"));
        QVERIFY(text.open(QIODevice::WriteOnly) && text.write("plain text\n"));
        text.close();
        page.rows = QStringList{in("text.odt"), in("good.odt")};
        office.files[url(in("text.odt"))] = info("", "", {}, "");
        office.files[url(in("good.odt"))] = info("t", "s", {"k"}, "c");
        run->start();
        QCOMPARE(reportedLines(d).first(), 144);
        QVERIFY2(d.failures()[0].contains("The document is damaged: it is named odt but is not an ODF package."),
                 qPrintable(d.failures()[0]));
        QCOMPARE(office.count("load " + url(in("text.odt"))), 0);
        QVERIFY(!office.files.contains(url(out("text.odt"))));
        QVERIFY(office.files.contains(url(out("good.odt"))));
        QFile::remove(in("text.odt"));
    }

    // Without a window the run never turns the event loop (the command line's workers run it in
    // threads of their own); with the window's pacing it does.
    void onlyTheWindowsPacingYields()
    {
        FakeOffice office;
        office.files[url(in("y.odt"))] = info("", "", {}, "");
        RunChoices choices;
        choices.outputFolder = out("");
        for (const bool window : {false, true}) {
            bool delivered = false;
            QMetaObject::invokeMethod(this, [&] { delivered = true; }, Qt::QueuedConnection);
            RunPacing pacing = window ? windowPacing() : RunPacing{};
            pacing.pause = {};
            Statements s(location::Run, {});
            OutputGuard guard;
            changeDocument(s, office, choices, in("y.odt"), guard, pacing);
            QCOMPARE(s.failures(), 0);
            QCOMPARE(delivered, window);
            QCoreApplication::processEvents();
            QVERIFY(delivered);
        }
    }

    void secondStartDuringARunIsIgnored()
    {
        auto& [d, office, page, run] = runCase();
        page.rows = QStringList{in("a.odt"), in("b.odt")};
        office.files[url(in("a.odt"))] = info("", "", {}, "");
        office.files[url(in("b.odt"))] = info("", "", {}, "");
        office.onLoad = [&](const QString&) { run->start(); };
        run->start();
        QCOMPARE(office.count("load"), 2);
        QCOMPARE(d.informations(), QStringList{"Done."});
    }

    void choiceTable_data()
    {
        QTest::addColumn<RunChoices>("choices");
        QTest::addColumn<QStringList>("expected"); // title, subject, keywords joined by "|", comments
        RunChoices changeTo;
        changeTo.properties = {"New title", "New subject", QStringList{"x", "y"}, "New\ncomment"};
        RunChoices fileName;
        fileName.titleFromFileName = true;
        RunChoices empty;
        empty.properties = {"", "", QStringList{}, ""};
        QTest::newRow("do not change") << RunChoices{} << QStringList{"Old title", "Old subject", "a, b|c", "Old comment"};
        QTest::newRow("change to") << changeTo << QStringList{"New title", "New subject", "x|y", "New\ncomment"};
        QTest::newRow("file name") << fileName << QStringList{"my.report.ott", "Old subject", "a, b|c", "Old comment"};
        QTest::newRow("change to empty clears") << empty << QStringList{"", "", "", ""};
    }
    void choiceTable()
    {
        QFETCH(RunChoices, choices);
        QFETCH(QStringList, expected);
        auto& [d, office, page, run] = runCase();
        choices.outputFolder = page.choice.outputFolder;
        page.choice = choices;
        page.rows = QStringList{in("my.report.ott")};
        office.files[url(in("my.report.ott"))] = info("Old title", "Old subject", {"a, b", "c"}, "Old comment");
        run->start();
        QVERIFY2(d.failures().isEmpty(), qPrintable(d.failures().join("\n")));
        const auto stored = office.files.value(url(out("my.report.odt")));
        QCOMPARE((QStringList{stored.title, stored.subject, stored.keywords.join("|"), stored.description}), expected);
        // The source stays as it was.
        QCOMPARE(office.files.value(url(in("my.report.ott"))).title, QStringLiteral("Old title"));
    }

    // Never over another listed source or an earlier output of the run; over itself is fine.
    void overwritesWithinARun()
    {
        auto& [d, office, page, run] = runCase();
        const QString folder = dir.path() + "/in/";
        page.choice.outputFolder = folder;
        QDir().mkpath(folder + "x/y");
        // old.odt was left by an earlier run and is not listed.
        for (const QString name : {"a.ott", "a.odt", "x/c.odt", "x/y/c.odt", "old.odt", "x/old.ott"}) {
            makePackage(folder + name, {}, name.endsWith(".ott"));
            office.files[url(folder + name)] = info(name, "", {}, "");
        }
        page.rows = QStringList{folder + "a.ott", folder + "a.odt", folder + "x/c.odt", folder + "x/y/c.odt",
                                folder + "x/old.ott"};
        run->start();
        QCOMPARE(reportedLines(d), (QList<int>{224, 224}));
        // Each refusal names the document it skipped and the file it would have replaced.
        QVERIFY(d.failures()[0].startsWith("The document \"" + folder + "a.ott\" is not stored: \"" + folder
                                           + "a.odt\" is another document of this list"));
        QVERIFY(d.failures()[1].startsWith("The document \"" + folder + "x/y/c.odt\" is not stored: an earlier "
                                           "document of this run was stored as \"" + folder + "c.odt\""));
        QCOMPARE(office.files.value(url(folder + "a.odt")).title, QStringLiteral("a.odt")); // stored over itself
        QCOMPARE(office.files.value(url(folder + "c.odt")).title, QStringLiteral("x/c.odt"));
        QCOMPARE(office.files.value(url(folder + "old.odt")).title, QStringLiteral("x/old.ott"));
        QCOMPARE(office.count("close"), 5);
    }

    // Rows removed while the run goes on end its loop without a storm of reports.
    void listShortenedDuringTheRun()
    {
        auto& [d, office, page, run] = runCase();
        for (const QString name : {"1.odt", "2.odt", "3.odt"}) {
            page.rows << in(name);
            office.files[url(in(name))] = info("", "", {}, "");
        }
        office.onLoad = [&](const QString&) { page.rows.clear(); };
        run->start();
        QCOMPARE(office.count("load"), 1);
        QVERIFY(d.failures().isEmpty());
        QCOMPARE(d.informations(), QStringList{"Stopped: the list changed during the run. 1 of 3 documents were changed."});
        QVERIFY(!run->IsRunning);
    }

    // First load with no settings: every frame at "Do not change", the desktop as output folder.
    void firstLoadAndTyping()
    {
        LoadedPage page;
        auto& [d, office, list, form1, f] = page;
        QVERIFY(d.failures().isEmpty());
        QCOMPARE(f.windowTitle(), QStringLiteral("Halvorine Batch Document Metadata Changer"));
        for (auto* o : {f.Option2, f.Option5, f.Option14, f.Option16})
            QVERIFY(o->isChecked());
        for (auto* o : {f.Option1, f.Option3, f.Option4, f.Option15, f.Option17})
            QVERIFY(!o->isChecked());
        for (auto* t : {f.Text1, f.Text2, f.Text7, f.Text8})
            QVERIFY(t->text().isEmpty());
        const QString desktop = GetDesktopFolder();
        QCOMPARE(f.Text13->text(), desktop);
        QCOMPARE(readSetting(key::Text13), desktop);
        QCOMPARE(readSetting(key::Option2, "absent"), QStringLiteral("absent")); // options are not stored by loading
        QCOMPARE(f.ProgressBar1->text(), QStringLiteral("Progress Bar"));

        // One character selects "Change to:" and stores the group, then the text.
        QTest::keyClick(f.Text1, 'x');
        QVERIFY(f.Option3->isChecked() && !f.Option2->isChecked());
        QCOMPARE((QStringList{readSetting(key::Option1), readSetting(key::Option2), readSetting(key::Option3),
                              readSetting(key::Text1)}),
                 (QStringList{"False", "False", "True", "x"}));
        // Emptying the box keeps the selection and stores the empty text.
        QTest::keyClick(f.Text1, Qt::Key_Backspace);
        QVERIFY(f.Option3->isChecked());
        QCOMPARE(readSetting(key::Text1, "absent"), QString());

        // A click selects within its frame only, and a click on a selected option keeps it.
        QTest::mouseClick(f.Option1, Qt::LeftButton, {}, QPoint(4, f.Option1->height() / 2));
        QVERIFY(f.Option1->isChecked() && !f.Option3->isChecked() && f.Option14->isChecked());
        QTest::mouseClick(f.Option1, Qt::LeftButton, {}, QPoint(4, f.Option1->height() / 2));
        QVERIFY(f.Option1->isChecked());
        QCOMPARE(readSetting(key::Option1), QStringLiteral("True"));
        QCOMPARE(readSetting(key::Option3), QStringLiteral("False"));

        // A typed output folder is stored exactly as typed.
        f.Text13->setText("/typed/folder");
        QCOMPARE(readSetting(key::Text13), QStringLiteral("/typed/folder"));
    }

    // Restoring: stored selections win over restored texts; a stored option that is not a
    // Boolean is reported at its statement and loading goes on.
    void restoringStoredChoices()
    {
        writeSetting(key::Text1, "Kept title");
        writeSetting(key::Option2, "True");
        writeSetting(key::Option1, "False");
        writeSetting(key::Option3, "False");
        writeSetting(key::Option15, "maybe");
        writeSetting(key::Option14, "0");
        writeSetting(key::Text13, "/stored/");
        LoadedPage page;
        auto& [d, office, list, form1, f] = page;
        QCOMPARE(f.Text1->text(), QStringLiteral("Kept title"));
        QVERIFY(f.Option2->isChecked() && !f.Option3->isChecked());
        QCOMPARE(reportedLines(d), QList<int>{134});
        QVERIFY(d.failures()[0].contains("in Quillmark2021/08/31.Form2.Form_Load at line 134"));
        QVERIFY(!f.Option14->isChecked() && !f.Option15->isChecked());
        QVERIFY(f.Option16->isChecked());
        QCOMPARE(f.Text13->text(), QStringLiteral("/stored/"));
        QCOMPARE(readSetting(key::Option2), QStringLiteral("True"));
    }

    void browsingForTheOutputFolder()
    {
        LoadedPage page;
        auto& [d, office, list, form1, f] = page;
        d.folderAnswers = {"/srv/out", "/", QString()};
        f.PushButton4_Click();
        QCOMPARE(f.Text13->text(), QStringLiteral("/srv/out/"));
        QCOMPARE(readSetting(key::LastFolderDot), QStringLiteral("/srv/out"));
        QCOMPARE(readSetting(key::Text13), QStringLiteral("/srv/out/"));
        f.PushButton4_Click();
        QCOMPARE(d.shown.last().extra, QStringLiteral("/srv/out")); // opens at the last choice
        QCOMPARE(d.shown.last().text, QStringLiteral("Please select folder:"));
        QCOMPARE(f.Text13->text(), QStringLiteral("/"));
        f.PushButton4_Click(); // cancelled
        QCOMPARE(f.Text13->text(), QStringLiteral("/"));
        QCOMPARE(readSetting(key::LastFolderDot), QStringLiteral("/"));
        QVERIFY(d.failures().isEmpty());
    }

    // With no desktop folder the output folder is the home folder; the desktop folder (the one
    // the desktop's own settings name, where they do) when it exists.
    void defaultOutputFolder()
    {
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
        QCOMPARE(GetDesktopFolder(), home.path() + "/");
        QDir(home.path()).mkpath("Desktop");
        QCOMPARE(GetDesktopFolder(), home.path() + "/Desktop/");
        QDir(home.path()).mkpath(".config");
        QFile dirs(home.path() + "/.config/user-dirs.dirs");
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
        dirs.close();
        QCOMPARE(GetDesktopFolder(), home.path() + "/");
        QDir(home.path()).mkpath("Schreibtisch");
        QCOMPARE(GetDesktopFolder(), home.path() + "/Schreibtisch/");

        LoadedPage page;
        QCOMPARE(page.f.Text13->text(), home.path() + "/Schreibtisch/");
    }

    // A typed relative folder is taken from the program's working folder, for the check and for
    // the stores; the text stays as typed.
    void relativeOutputFolder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("exists");
        QTest::newRow("relative") << "out" << true;
        QTest::newRow("relative with a separator") << "./out/" << true;
        QTest::newRow("relative, missing") << "nowhere/" << false;
    }
    void relativeOutputFolder()
    {
        QFETCH(QString, typed);
        QFETCH(bool, exists);
        const QString working = QDir::currentPath();
        auto restore = qScopeGuard([&] { QDir::setCurrent(working); });
        QVERIFY(QDir::setCurrent(dir.path()));
        LoadedPage page;
        Form2& f = page.f;
        f.Text13->setText(typed);
        page.listed(in("rel.odt"));
        f.PushButton1_Click();
        QVERIFY2(page.d.failures().isEmpty(), qPrintable(page.d.failures().join('\n')));
        QCOMPARE(page.d.informations(),
                 QStringList{exists ? "Done." : "Folder does not exist. Please select another folder."});
        QCOMPARE(page.office.files.contains(url(out("rel.odt"))), exists);
        QCOMPARE(f.Text13->text(), typed);
        QCOMPARE(readSetting(key::Text13), typed);
    }

    // "~" and "~/..." name the home folder; a "~" anywhere else is part of a name.
    void homeFolder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("below"); // below the home folder; empty when not there
        QTest::newRow("tilde") << "~" << "";
        QTest::newRow("tilde slash") << "~/" << "/";
        QTest::newRow("a folder") << "~/out" << "/out";
        QTest::newRow("a folder with a separator") << "~/out/" << "/out/";
        QTest::newRow("another user's") << "~nobody/out" << QString();
        QTest::newRow("inside") << "a/~/b" << QString();
    }
    void homeFolder()
    {
        QFETCH(QString, typed);
        QFETCH(QString, below);
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        auto restore = qScopeGuard([&] { qputenv("HOME", oldHome); });
        qputenv("HOME", home.path().toLocal8Bit());
        if (below.isNull())
            QCOMPARE(runFolder(typed), QDir::cleanPath(QDir::current().absoluteFilePath(typed)) + "/");
        else
            QCOMPARE(runFolder(typed), home.path() + below);
        if (typed != "~/out")
            return;
        // A run stores there, and the box keeps what was typed.
        QDir(home.path()).mkpath("out");
        LoadedPage page;
        page.f.Text13->setText(typed);
        page.listed(in("home.odt"));
        page.f.PushButton1_Click();
        QCOMPARE(page.d.informations(), QStringList{"Done."});
        QVERIFY(page.office.files.contains(url(home.path() + "/out/home.odt")));
        QCOMPARE(page.f.Text13->text(), typed);
    }

    // While a run goes on the page stays above other windows, the office's included, and comes
    // back to the front after each document; the window that has the focus keeps it.
    void pageStaysInFrontDuringARun()
    {
        LoadedPage page;
        Form2& f = page.f;
        f.Text13->setText(dir.path() + "/out/");
        for (const QString name : {"front1.odt", "front2.odt"})
            page.listed(in(name));
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QList<bool> inFront;
        page.office.onLoad = [&](const QString&) {
            inFront << (bool(f.windowFlags() & Qt::WindowStaysOnTopHint)
                        && bool(f.windowHandle()->flags() & Qt::WindowStaysOnTopHint) && f.isVisible());
            QCOMPARE(QApplication::activeWindow(), &other);
        };
        f.PushButton1_Click();
        QCOMPARE(inFront, (QList<bool>{true, true}));
        QCOMPARE(page.d.informations(), QStringList{"Done."});
        QVERIFY(!(f.windowFlags() & Qt::WindowStaysOnTopHint));
        QVERIFY(!(f.windowHandle()->flags() & Qt::WindowStaysOnTopHint));
        QVERIFY(f.isVisible());
        QCOMPARE(QApplication::activeWindow(), &other);
    }

    // What the controls show is what the run is given; the file name wins over a typed title.
    void pageChoicesFollowTheControls()
    {
        LoadedPage page;
        auto& [d, office, list, form1, f] = page;
        f.Text13->setText("/out/");
        QCOMPARE(f.choices(), (RunChoices{{}, false, "/out/"}));
        f.Text1->setText("Typed title");
        f.Text7->setText("");
        f.Option15->click();
        f.Text8->setText("Note");
        QCOMPARE(f.choices(), (RunChoices{{"Typed title", {}, QStringList{}, "Note"}, false, "/out/"}));
        // Keywords are split at commas, as the office's own dialog splits them.
        f.Text7->setText(" x,, y ");
        QCOMPARE(f.choices().properties.keywords, std::optional(QStringList{"x", "y"}));
        f.Text7->setText("");
        f.Option1->click();
        f.Option4->click();
        f.Option16->click();
        QCOMPARE(f.choices(), (RunChoices{{{}, QString(""), QStringList{}, {}}, true, "/out/"}));
        QVERIFY(d.failures().isEmpty());
    }

    // While a run goes on, Back takes nothing (mouse or keyboard): the list stays hidden and
    // unchanged, every row is worked, and only then "Done."; after the run Back works again.
    void runCannotBeCutShort()
    {
        LoadedPage page;
        Form2& f = page.f;
        f.Text13->setText(dir.path() + "/out/");
        for (const QString name : {"r1.odt", "r2.odt", "r3.odt", "r4.odt"})
            page.listed(in(name));
        page.form1.show();
        f.show();
        page.form1.hide();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QStringList during;
        page.office.onLoad = [&](const QString& loaded) {
            if (!loaded.endsWith("r2.odt"))
                return;
            pressAndRelease(f.PushButton2);
            QTest::keyClick(f.PushButton2, Qt::Key_Space);
            QTest::keyClick(f.PushButton2, Qt::Key_Return);
            f.PushButton2_Click();
            // The route's check box, clicked, changes nothing either.
            QTest::mouseClick(f.KeepDocuments, Qt::LeftButton, {}, QPoint(6, f.KeepDocuments->height() / 2));
            during << QString("back %1, route %5, list %2, page %3, held %4")
                          .arg(f.PushButton2->isEnabled())
                          .arg(page.form1.isVisible())
                          .arg(f.isVisible())
                          .arg(page.list.held())
                          .arg(f.KeepDocuments->isEnabled() || f.KeepDocuments->isChecked());
        };
        pressAndRelease(f.PushButton1);
        QCOMPARE(during, QStringList{"back 0, route 0, list 0, page 1, held 1"});
        QCOMPARE(page.office.count("dispatch .uno:SaveAs"), 4);
        QCOMPARE(page.d.informations(), QStringList{"Done."});
        QVERIFY(page.d.failures().isEmpty());
        QVERIFY(f.PushButton2->isEnabled());
        QVERIFY(!page.list.held());
        pressAndRelease(f.PushButton2);
        QVERIFY(page.form1.isVisible());
        QVERIFY(!f.isVisible());
    }

    // An output folder the user may not write to is refused before any document is loaded,
    // with one message, whichever route the page takes.
    void unwritableFolderIsRefusedUpFront()
    {
        RUN_CASE_UNPRIVILEGED();
        QTemporaryDir scratch;
        const QString closed = scratch.path() + "/closed/";
        QVERIFY(QDir().mkpath(closed));
        QVERIFY(QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        for (const bool keep : {false, true}) {
            LoadedPage page;
            page.f.KeepDocuments->setChecked(keep);
            page.f.Text13->setText(closed);
            makePackage(scratch.path() + "/a.odt", Meta{"t", "", "", {}});
            page.listed(scratch.path() + "/a.odt");
            page.listed(scratch.path() + "/b.odt");
            page.f.PushButton1_Click();
            QCOMPARE(page.d.informations(), QStringList{"Folder is not writable. Please select another folder."});
            QVERIFY(page.d.failures().isEmpty());
            QVERIFY(page.office.calls.isEmpty());
            QVERIFY(QDir(closed).isEmpty());
        }
    }

    // Keeping each document as it is: the package engine changes the properties inside each
    // ODF text document (a template stored as a document) under the run's output name, with no
    // office and no pause; every other member keeps its bytes. A document it refuses is told
    // with the reason; one of another format goes through the office as before.
    void keepingEachDocument()
    {
        LoadedPage page;
        Form2& f = page.f;
        QTemporaryDir scratch;
        const QString from = scratch.path() + "/in/", to = scratch.path() + "/out/";
        QVERIFY(QDir().mkpath(from) && QDir().mkpath(to));
        const Meta old{"Old title", "Old subject", "Old comment", {"a, b", "c"}};
        makePackage(from + "doc.odt", old);
        makePackage(from + "form.ott", old, true);
        makePackage(from + "signed.odt", old);
        {
            QTemporaryDir parts;
            QVERIFY(QDir(parts.path()).mkpath("META-INF"));
            QVERIFY(writeBytes(parts.path() + "/META-INF/documentsignatures.xml", "<signatures/>"));
            QProcess zip;
            zip.setWorkingDirectory(parts.path());
            zip.start("zip", {"-q", from + "signed.odt", "META-INF/documentsignatures.xml"});
            QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);
        }
        QVERIFY(writeBytes(from + "text.odt", "plain text\n"));
        makeOoxmlPackage(from + "letter.docx", &old);
        const QStringList rows{from + "doc.odt", from + "form.ott", from + "signed.odt", from + "text.odt",
                               from + "letter.docx"};
        for (const QString& row : rows)
            page.listed(row);
        const QByteArray signedBefore = fileBytes(from + "signed.odt");
        int pauses = 0;
        f.run().pacing().pause = [&] { ++pauses; };

        QTest::mouseClick(f.KeepDocuments, Qt::LeftButton, {}, QPoint(6, f.KeepDocuments->height() / 2));
        QVERIFY(f.keepsDocuments());
        QTest::keyClicks(f.Text1, "New title");
        f.Text13->setText(to);
        pressAndRelease(f.PushButton1);

        // The office saw only the document of another format, and paused only after it.
        QCOMPARE(page.office.calls.filter("load").join('|'), "load " + url(from + "letter.docx"));
        QCOMPARE(pauses, 1);
        QCOMPARE(reportedLines(page.d), (QList<int>{144, 144}));
        QVERIFY2(page.d.failures()[0].startsWith("The document is digitally signed"), qPrintable(page.d.failures()[0]));
        QVERIFY(page.d.failures()[0].contains("\"" + from + "signed.odt\" is not changed."));
        QVERIFY2(page.d.failures()[1].startsWith("The document is damaged: it is named odt but is not an ODF package. \""
                                                 + from + "text.odt\" is not changed."),
                 qPrintable(page.d.failures()[1]));
        QCOMPARE(page.d.informations(), QStringList{"Finished with failures: 2 of 5 documents were not changed."});
        QCOMPARE(QDir(to).entryList(QDir::Files | QDir::Hidden), (QStringList{"doc.odt", "form.odt"}));
        QVERIFY(page.office.files.contains(url(to + "letter.odt")));
        for (const QString name : {"doc", "form"}) {
            const Meta meta = readMeta(to + name + ".odt");
            QCOMPARE(meta.title, QStringLiteral("New title"));
            QCOMPARE(meta.subject, old.subject);
            QCOMPARE(meta.keywords, old.keywords);
            QCOMPARE(meta.description, old.description);
        }
        QCOMPARE(keptMembers(to + "doc.odt"), keptMembers(from + "doc.odt"));
        QCOMPARE(zipMembers(to + "form.odt").front().data, QByteArray("application/vnd.oasis.opendocument.text"));
        QCOMPARE(fileBytes(from + "signed.odt"), signedBefore);

        // The title from the file name, over the outputs of the run before: every row worked.
        page.d.clear();
        page.list.rows() = QStringList{from + "doc.odt", from + "form.ott"};
        QTest::mouseClick(f.Option1, Qt::LeftButton, {}, QPoint(4, f.Option1->height() / 2));
        pressAndRelease(f.PushButton1);
        QVERIFY2(page.d.failures().isEmpty(), qPrintable(page.d.failures().join('\n')));
        QCOMPARE(page.d.informations(), QStringList{"Done."});
        QCOMPARE(readMeta(to + "doc.odt").title, QStringLiteral("doc.odt"));
        QCOMPARE(readMeta(to + "form.odt").title, QStringLiteral("form.ott"));
    }

    // The route is a choice stored with the others, as text; the office route is the default,
    // and the page says in one line what each route does.
    void routeIsRemembered()
    {
        {
            LoadedPage page;
            QVERIFY(!page.f.KeepDocuments->isChecked());
            QVERIFY(!page.f.keepsDocuments());
            QCOMPARE(readSetting(key::KeepDocuments, "absent"), QStringLiteral("absent"));
            QVERIFY(!page.f.RouteNote->text().isEmpty() && !page.f.RouteNote->wordWrap());
            QVERIFY(page.f.RouteNote->width() >= page.f.RouteNote->sizeHint().width());
            QTest::mouseClick(page.f.KeepDocuments, Qt::LeftButton, {}, QPoint(6, page.f.KeepDocuments->height() / 2));
            QCOMPARE(readSetting(key::KeepDocuments), QStringLiteral("True"));
            QVERIFY(page.d.failures().isEmpty());
        }
        {
            LoadedPage page;
            QVERIFY(page.f.KeepDocuments->isChecked());
            QTest::keyClick(page.f.KeepDocuments, Qt::Key_Space);
            QCOMPARE(readSetting(key::KeepDocuments), QStringLiteral("False"));
        }
        LoadedPage page;
        QVERIFY(!page.f.KeepDocuments->isChecked());
    }

    // Back opens the file list where the options page stood.
    void backOpensTheListWhereThePageStood()
    {
        LoadedPage page;
        page.f.move(140, 90);
        page.f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page.f));
        const QPoint stood = page.f.frameGeometry().topLeft();
        page.f.PushButton2_Click();
        QVERIFY(page.form1.isVisible());
        QCOMPARE(page.form1.frameGeometry().topLeft(), stood);
    }

    // The page's own Start: the bar shows each document, and Back keeps the page as it was.
    void pageRunsAndGoesBack()
    {
        LoadedPage page;
        Form2& f = page.f;
        f.Text13->setText(dir.path() + "/out/");
        for (const QString name : {"p.odt", "q.odt"})
            page.listed(in(name));
        QStringList seen;
        page.office.onLoad = [&](const QString&) { seen << QString::number(f.ProgressBar1->value()) + " " + f.ProgressBar1->text(); };
        f.show();
        QTest::mouseClick(f.PushButton1, Qt::LeftButton);
        QCOMPARE(seen, (QStringList{"50 Processing: p.odt", "100 Processing: q.odt"}));
        QCOMPARE(f.ProgressBar1->value(), 0);
        QCOMPARE(f.ProgressBar1->text(), QStringLiteral("Progress Bar"));
        QCOMPARE(page.d.informations(), QStringList{"Done."});
        QCOMPARE(f.mousePointer(), pointer::Default);

        f.PushButton2_Click();
        QVERIFY(page.form1.isVisible());
        QVERIFY(!f.isVisible());
        QCOMPARE(f.Text13->text(), dir.path() + "/out/");
    }
};

QTEST_MAIN(PropertyRunTest)
#include "test_propertyrun.moc"
