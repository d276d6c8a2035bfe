#include "FakeOffice.h"
#include "ScriptedDialogs.h"
#include "TestSettings.h"

#include "filelist/Form1.h"
#include "shell/FailureReport.h"
#include "shell/ProgramFolder.h"
#include "filelist/SampleFiles.h"
#include "shell/Settings.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Question = QStringLiteral("Would you like this software to open the folder where these sample files "
                                        "are stored (so that you can view them before working with them)?");

// A program folder, named with characters from beyond the single-byte code pages, whose
// "Samples" holds copies of the project's own samples.
struct Program {
    QTemporaryDir dir;
    QString folder;
    QStringList samples;
    explicit Program(bool withSamples = true)
        : folder(dir.path() + QStringLiteral("/Prógramme №2 文書"))
    {
        QDir().mkpath(folder + "/Samples");
        if (withSamples) {
            const QDir from(QStringLiteral(HV_RESOURCES "/Samples"));
            for (const QString& name : from.entryList(QDir::Files)) {
                QFile::copy(from.filePath(name), folder + "/Samples/" + name);
                samples << folder + "/Samples/" + name;
            }
        }
        setProgramFolder(folder);
    }
    ~Program() { setProgramFolder({}); }
};

} // namespace

class SamplesTest : public QObject {
    Q_OBJECT
    TestSettings settings;

private slots:
    void init() { settings.reset(); }

    // The byte walk: wraps above 255 and at 0, the key starting over after its last byte.
    void scrambleBytes_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("scrambled");
        QTest::newRow("200 + 100 wraps to 45") << QByteArray("\xC8") << QByteArray("d") << QByteArray("\x2D");
        QTest::newRow("155 + 100 stays 255") << QByteArray("\x9B") << QByteArray("d") << QByteArray("\xFF");
        QTest::newRow("156 + 100 wraps to 1") << QByteArray("\x9C") << QByteArray("d") << QByteArray("\x01");
        QTest::newRow("empty") << QByteArray() << QByteArray("marigold") << QByteArray();
        // a = 97 under m, a, r, i, g, o, l, d, and m again for the ninth.
        QTest::newRow("key wraps after eight") << QByteArray("aaaaaaaaa") << QByteArray("marigold")
                                               << QByteArray("\xCE\xC2\xD3\xCA\xC8\xD0\xCD\xC5\xCE");
    }
    void scrambleBytes()
    {
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, scrambled);
        QCOMPARE(ScrambleBytes(plain, key), scrambled);
        QCOMPARE(UnscrambleBytes(scrambled, key), plain);
    }

    // Texts go through their UTF-8 bytes and come back unchanged, whatever their characters.
    void scrambleText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QString latin;
        for (int c = 1; c < 256; ++c)
            latin += QChar(c);
        QTest::newRow("empty") << QString() << "marigold";
        QTest::newRow("plain path") << "/opt/halvorine/Samples/Seed Order.odt|/opt/b.odt" << "marigold";
        QTest::newRow("non-ASCII path") << "/home/jörg/Проекты/文書 №1.odt|/tmp/😀.ott" << "marigold";
        QTest::newRow("codes 1 to 255") << latin << "marigold";
        QTest::newRow("byte 200 under key 100") << QString::fromUtf8("\xC8\x80") << "dd";
    }
    void scrambleText()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        const QString scrambled = ScrambleText(text, key);
        QCOMPARE(scrambled.size(), text.toUtf8().size());
        for (QChar c : scrambled)
            QVERIFY(c.unicode() >= 1 && c.unicode() <= 255);
        QCOMPARE(UnscrambleText(scrambled, key), text);
    }

    void emptyKeyFails() { QVERIFY_THROWS_EXCEPTION(Failure, ScrambleText("a", QString())); }

    // The record of a non-ASCII program folder survives the real settings store.
    void recordThroughTheStore()
    {
        Program program;
        RecordSampleFiles();
        const QString stored = QSettings(product::Vendor, product::Name).value(key::Snapshot.name).toString();
        QCOMPARE(stored, readSetting(key::Snapshot));
        QCOMPARE(program.samples.size(), 4);
        QStringList recorded = UnscrambleText(stored, "marigold").split('|');
        QCOMPARE(QSet<QString>(recorded.begin(), recorded.end()),
                 QSet<QString>(program.samples.begin(), program.samples.end()));

        DocumentRows list;
        ScriptedDialogs d;
        LoadSampleFiles(list, nullptr);
        QCOMPARE(list.rows(), recorded);
    }

    // Start-up records once; the button adds the samples once and asks every time.
    void loadTwice()
    {
        Program program;
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f(office);
        QVERIFY(f.Form_Load());
        const QString snapshot = readSetting(key::Snapshot);
        QVERIFY(!snapshot.isEmpty());
        QFile::copy(program.samples[0], program.folder + "/Samples/Later.odt");
        Form1 later(office);
        QVERIFY(later.Form_Load());
        QCOMPARE(readSetting(key::Snapshot), snapshot);

        f.show();
        d.questionAnswers = {false, false};
        QTest::mouseClick(f.PushButton9, Qt::LeftButton);
        const QStringList first = f.rows();
        QCOMPARE(first.size(), 4);
        QTest::mouseClick(f.PushButton9, Qt::LeftButton);
        QCOMPARE(f.rows(), first);
        QCOMPARE(d.texts(ShownBox::Question), (QStringList{Question, Question}));
        // One start in a hundred opens the vendor's home page, by chance: not the samples' folder.
        d.opened.removeAll(QUrl(product::HomePage));
        QVERIFY(d.opened.isEmpty());
        QVERIFY(d.failures().isEmpty());
    }

    // Listed under exactly the recorded path: not added again. Spelt differently: added.
    void handAdded()
    {
        Program program;
        RecordSampleFiles();
        DocumentRows list;
        QString doubled = program.samples[1];
        doubled.replace("/Samples/", "//Samples/");
        for (const QString& text : {program.samples[0], doubled})
            list.append(text);
        ScriptedDialogs d;
        d.questionAnswers = {true};
        LoadSampleFiles(list, nullptr);
        const QStringList texts = list.rows();
        QCOMPARE(texts.count(program.samples[0]), 1);
        QCOMPARE(texts.count(program.samples[1]), 1);
        QCOMPARE(texts.count(doubled), 1);
        QCOMPARE(texts.size(), 2 + 3);
        QCOMPARE(d.opened, (QList<QUrl>{QUrl::fromLocalFile(program.folder + "/Samples/")}));
    }

    // The record follows the running program: a copy elsewhere (or a moved program) records
    // its own samples at start, or at the latest when the button is pressed.
    void recordFollowsTheProgram_data()
    {
        QTest::addColumn<bool>("startUp");
        QTest::newRow("at start") << true;
        QTest::newRow("at the button") << false;
    }
    void recordFollowsTheProgram()
    {
        QFETCH(bool, startUp);
        QStringList first;
        {
            Program earlier;
            RecordSampleFiles();
            first = earlier.samples;
            QVERIFY(sampleRecordFollowsProgram());
        }
        Program program;
        QVERIFY(!sampleRecordFollowsProgram());
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f(office);
        if (startUp) {
            QVERIFY(f.Form_Load());
            QVERIFY(sampleRecordFollowsProgram());
        }
        QTest::mouseClick(f.PushButton9, Qt::LeftButton);
        const QStringList rows = f.rows();
        QCOMPARE(QSet<QString>(rows.begin(), rows.end()),
                 QSet<QString>(program.samples.begin(), program.samples.end()));
        QVERIFY(sampleRecordFollowsProgram());
        QCOMPARE(d.texts(ShownBox::Question), QStringList{Question});
        QVERIFY(d.failures().isEmpty());
    }

    // Without a Samples folder the button says so in plain words, and adds and asks nothing.
    void missingSamplesFolder()
    {
        Program program;
        QVERIFY(QDir(program.folder + "/Samples").removeRecursively());
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f(office);
        QVERIFY(f.Form_Load());
        f.appendRow("/kept.odt");
        QTest::mouseClick(f.PushButton9, Qt::LeftButton);
        QCOMPARE(f.rows(), QStringList{"/kept.odt"});
        QCOMPARE(d.informations(),
                 QStringList{"The sample files are missing: there is no folder " + program.folder + "/Samples."});
        QVERIFY(d.texts(ShownBox::Question).isEmpty());
        QVERIFY(d.failures().isEmpty());
        QCOMPARE(f.mousePointer(), 0);
    }

    // A desktop without a launcher cannot open the folder: a message says so.
    void noLauncher()
    {
        Program program;
        RecordSampleFiles();
        DocumentRows list;
        ScriptedDialogs d;
        d.questionAnswers = {true};
        d.desktopOpens = false;
        LoadSampleFiles(list, nullptr);
        QCOMPARE(d.opened.size(), 1);
        QCOMPARE(d.informations(),
                 QStringList{"No program on this computer is set up to open:\r\r" + program.folder + "/Samples/"});
        QCOMPARE(list.count(), 4);
    }

    // A recorded file that has gone is skipped; the question still comes.
    void goneFileSkipped()
    {
        Program program;
        RecordSampleFiles();
        QFile::remove(program.samples[2]);
        DocumentRows list;
        ScriptedDialogs d;
        LoadSampleFiles(list, nullptr);
        QCOMPARE(list.count(), 3);
        QVERIFY(!list.contains(program.samples[2]));
        QCOMPARE(d.texts(ShownBox::Question), QStringList{Question});
    }

    // An empty samples folder stores the empty record; the button adds nothing but asks.
    void emptySamples()
    {
        Program program(false);
        RecordSampleFiles();
        QSettings store(product::Vendor, product::Name);
        QVERIFY(store.contains(key::Snapshot.name));
        QCOMPARE(store.value(key::Snapshot.name).toString(), QString());
        DocumentRows list;
        ScriptedDialogs d;
        d.questionAnswers = {true};
        LoadSampleFiles(list, nullptr);
        QCOMPARE(list.count(), 0);
        QCOMPARE(d.texts(ShownBox::Question), QStringList{Question});
        QCOMPARE(d.opened.size(), 1);
    }
};

QTEST_MAIN(SamplesTest)
#include "test_samples.moc"
