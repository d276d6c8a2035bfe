// halvorine-batch as a user runs it: the real program against real documents and real offices.
#include "OfficeFixtures.h"

#include "batch/Command.h"
#include "office/Instances.h"

#include <QDirIterator>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace {

struct Outcome {
    int status = -1;
    QString out, err;
};

// Starts the built program at HV_BATCH_EXE with args and waits up to 240 seconds. If it has not
// ended by then, qFatal stops the whole test process, not just the current test. The streams are
// read only after the program has ended.
Outcome runBatch(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(HV_BATCH_EXE), args);
    if (!p.waitForFinished(240000))
        qFatal("halvorine-batch did not end");
    // A crash or a signal gives status -1 instead of an exit code, so a test expecting 0, 1 or 2
    // cannot pass on a killed program.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Returns the whole file, or an empty array when it cannot be opened, so a missing file compares
// equal to an empty one.
QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// initTestCase makes the shared input folder in once. Each test points out at a fresh folder, and
// cleanup checks after every test that no office process outlived the program.
class BatchOfficeTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Every input document is made with these values, and tests compare unchanged fields against
    // them. "beta, gamma" is one keyword that holds a comma.
    const Meta original{"Old title", "Old subject", "Old\ncomment", {"alpha", "beta, gamma"}};
    QString in, out;

    // Removes the folder with all its contents and makes it again empty, so no test sees outputs
    // an earlier test left under the same name.
    QString fresh(const QString& name)
    {
        const QString folder = dir.filePath(name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        return folder;
    }
    // Every file below out, by its path there.
    QStringList outputs() const
    {
        QStringList found;
        // QDir::Hidden is included so hidden files such as office lock files would be listed if
        // they ever reached the output.
        QDirIterator it(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next().mid(out.size() + 1);
        // Sorted so that comparisons do not depend on the order the directory walk returns.
        found.sort();
        return found;
    }

    // No office of any batch instance may outlive the program that started it.
    static void noOfficeLeft()
    {
        // Looks under the office profile folders of instances 0 to 3.
        for (int i = 0; i < 4; ++i)
            QVERIFY2(officesUnder(office::officeProfileFolder(i)).isEmpty(), "an office was left behind");
    }

private slots:
    void initTestCase()
    {
        in = dir.filePath("in put");
        // The space in "in put" and the '#' in "sub#1" make every path the program handles carry
        // characters that need care.
        QDir().mkpath(in + "/sub#1");
        const auto office = office::makeUnoOffice(testOfficeOptions(1));
        try {
            makeDocument(*office, in + "/report.odt", "writer8", original);
            makeDocument(*office, in + "/Vorlage ü.ott", "writer8_template", original);
            makeDocument(*office, in + "/sub#1/deep.odt", "writer8", original);
        } catch (const std::exception& e) {
            // A failure here ends initTestCase, so no test function of the class runs.
            QFAIL(e.what());
        }
        // A plain text among the documents, and the lock file an office leaves beside one it has open.
        for (const QString name : {"/notes.txt", "/sub#1/.~lock.gone.odt#"}) {
            QFile file(in + name);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("plain text\n"));
        }
    }

    // Runs after every test function, including those that failed.
    void cleanup() { noOfficeLeft(); }

    void everyPropertyFromAFolderWithMixedFiles()
    {
        out = fresh("out");
        const QByteArray before = bytes(in + "/report.odt");
        // The extension is given twice, once with a leading dot and in upper case, so notes.txt is
        // matched. Picked up are report.odt, Vorlage ü.ott, sub#1/deep.odt and notes.txt, which
        // makes four, while the lock file is not.
        const Outcome r = runBatch({"-j", "1", "--engine", "office", "--extension", "odt,ott", "--extension", ".TXT", "--title",
                                    "Neuer Titel", "--subject", "Thema – ĉu?", "--keywords", "one, two,three",
                                    "--comments", "Line one\nLine two", "--output", out, in});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.out.startsWith("halvorine-batch: changed 4, failed 0"), qPrintable(r.out));
        // The lock file stays out; the plain text and the template come back as Writer documents,
        // each in its folder below the output folder.
        QCOMPARE(outputs(), (QStringList{"Vorlage ü.odt", "notes.odt", "report.odt", "sub#1/deep.odt"}));
        for (const QString& name : outputs()) {
            const Meta meta = readMeta(out + "/" + name);
            QCOMPARE(meta.title, QStringLiteral("Neuer Titel"));
            QCOMPARE(meta.subject, QStringLiteral("Thema – ĉu?"));
            // "one, two,three" is split at commas with the spaces around each word dropped.
            QCOMPARE(meta.keywords, (QStringList{"one", "two", "three"}));
            QCOMPARE(meta.description, QStringLiteral("Line one\nLine two"));
        }
        // The input is byte for byte what it was, because output goes only to the output folder.
        QCOMPARE(bytes(in + "/report.odt"), before);
        QVERIFY2(r.err.contains(QStringLiteral("] changed %1/sub#1/deep.odt -> %2/sub#1/deep.odt (office)\n").arg(in, out)),
                 qPrintable(r.err));
    }

    void whatIsNotGivenIsNotChanged()
    {
        out = fresh("out");
        // The folder is filtered to ott only, yet the explicitly named report.odt is still
        // processed.
        const Outcome r = runBatch({"-j", "1", "--engine", "office", "--title-from-filename", "--extension", "ott", "-o", out, in,
                                    in + "/report.odt"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(outputs(), (QStringList{"Vorlage ü.odt", "report.odt"}));
        const Meta meta = readMeta(out + "/Vorlage ü.odt");
        // The title comes from the source name with its extension, although the output is stored
        // as .odt.
        QCOMPARE(meta.title, QStringLiteral("Vorlage ü.ott"));
        QCOMPARE(meta.subject, original.subject);
        QCOMPARE(meta.keywords, original.keywords);
        QCOMPARE(meta.description, original.description);
        QCOMPARE(readMeta(out + "/report.odt").title, QStringLiteral("report.odt"));
    }

    void badDocumentsAmongGoodOnes()
    {
        out = fresh("out");
        const QString bad = fresh("bad");
        QFile truncated(bad + "/broken.odt");
        // The first 700 bytes of a real document make a truncated package.
        QVERIFY(truncated.open(QIODevice::WriteOnly) && truncated.write(bytes(in + "/report.odt").left(700)));
        truncated.close();
        // Another format is the office's to open; it fails there.
        QVERIFY(QFile::copy(bad + "/broken.odt", bad + "/cut.docx"));
        QFile::copy(in + "/report.odt", bad + "/deep.odt"); // flat, the same output as sub#1/deep.odt, listed later
        const QString report = dir.filePath("bad.jsonl");
        // --flat stores every output directly in out. So sub#1/deep.odt and bad/deep.odt both map
        // to out/deep.odt, and the one listed later is refused.
        const Outcome r = runBatch({"-j", "1", "--engine", "office", "--verbose", "--report", report, "--subject", "S", "--flat", "-o", out,
                                    in + "/report.odt", bad + "/missing.odt", bad + "/broken.odt", bad + "/cut.docx",
                                    in + "/sub#1/deep.odt", bad + "/deep.odt"});
        QCOMPARE(r.status, 1);
        // The missing one fails before anything else happens; the broken one is damaged, for
        // the office too, which never opens it; the office names its statements.
        QVERIFY2(r.err.startsWith("halvorine-batch: [1/6] failed " + bad + "/missing.odt: not found\n"), qPrintable(r.err));
        QVERIFY2(r.err.contains("refused " + bad + "/broken.odt: the document is damaged: it is named odt but is not an ODF package"),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains(QRegularExpression("failed " + QRegularExpression::escape(bad + "/cut.docx")
                                                   + " \\(office\\): [^\n]*\\(statements? 144")),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains("refused " + bad + "/deep.odt: the document \"" + bad + "/deep.odt\" is not stored: an earlier document"),
                 qPrintable(r.err));
        // Changed: report.odt and sub#1/deep.odt. Failed: missing.odt and cut.docx. Refused:
        // broken.odt and bad/deep.odt.
        QVERIFY2(r.out.startsWith("halvorine-batch: changed 2, failed 2, refused 2"), qPrintable(r.out));
        QCOMPARE(outputs(), (QStringList{"deep.odt", "report.odt"}));
        QCOMPARE(readMeta(out + "/report.odt").subject, QStringLiteral("S"));
        QCOMPARE(readMeta(out + "/deep.odt").subject, QStringLiteral("S"));
        // The record has each document's old and new values, as the office read them.
        QStringList statuses;
        // The report has one JSON object per line, and the piece after the last newline is empty,
        // so it is skipped.
        for (const QByteArray& line : bytes(report).split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            // Each document is on record as planned before the run starts.
            if (record["Status"].toString() == "planned")
                continue;
            statuses << record["Status"].toString();
            if (record["SourceFile"].toString() == in + "/report.odt") {
                QCOMPARE(record["Engine"].toString(), "office");
                QCOMPARE(record["OldSubject"].toString(), original.subject);
                QCOMPARE(record["Subject"].toString(), "S");
                // Only the subject was given, so Keywords still holds the original two entries.
                QCOMPARE(record["Keywords"].toArray(), (QJsonArray{"alpha", "beta, gamma"}));
            }
        }
        statuses.sort();
        // There are six statuses besides "planned", one for each input.
        QCOMPARE(statuses, (QStringList{"changed", "changed", "failed", "failed", "refused", "refused"}));
    }

    void refusalsAndUsageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        const QString empty = dir.filePath("empty");
        QDir().mkpath(empty);
        QTest::newRow("nothing to change") << QStringList{"-o", empty, in} << "halvorine-batch: nothing to change";
        QTest::newRow("no output") << QStringList{"--subject", "s", in} << "halvorine-batch: --output DIR is required";
        // Each row expects exit status 2, an error starting with message, and nothing on standard
        // output.
        QTest::newRow("unknown option") << QStringList{"--author", "x", "-o", empty, in} << "halvorine-batch: Unknown option 'author'.";
        // A missing output folder is made; one that cannot be made stops the run before it starts.
        QFile file(dir.filePath("a-file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QTest::newRow("folder that cannot be made") << QStringList{"--subject", "s", "-o", dir.filePath("a-file/nowhere"), in}
                                        << "halvorine-batch: the output folder " + dir.filePath("a-file/nowhere") + " could not be made: ";
        // An existing but empty folder gives no documents at all.
        QTest::newRow("nothing added") << QStringList{"--subject", "s", "-o", empty, empty} << "halvorine-batch: no documents found.\n";
    }
    void refusalsAndUsageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Outcome r = runBatch(args);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.startsWith(message), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    void helpAndVersion()
    {
        const Outcome help = runBatch({"--help"});
        QCOMPARE(help.status, 0);
        QVERIFY(help.out.startsWith("Usage: halvorine-batch") && help.out.contains("--title-from-filename"));
        const Outcome version = runBatch({"--version"});
        QCOMPARE(version.status, 0);
        QVERIFY(version.out.startsWith("halvorine-batch 1."));
    }

    void twoJobsGiveWhatOneGives()
    {
        const QStringList args{"--engine", "office", "--title-from-filename", "--keywords", "k", in};
        QMap<QString, QStringList> results;
        // Each job count writes to its own folder, out1 or out2, so the two runs cannot see each
        // other's output.
        for (const QString jobs : {"1", "2"}) {
            out = fresh("out" + jobs);
            const Outcome r = runBatch(QStringList{"-j", jobs, "-o", out} + args);
            QVERIFY2(r.status == 0, qPrintable(r.err));
            for (const QString& name : outputs()) {
                const Meta meta = readMeta(out + "/" + name);
                // meta.keywords is a list and is appended element by element. With the single
                // keyword "k", each document adds five entries: name, title, subject, keyword,
                // description.
                results[jobs] << name << meta.title << meta.subject << meta.keywords << meta.description;
            }
        }
        QCOMPARE(results["2"], results["1"]);
        // Three outputs times five entries is fifteen.
        QCOMPARE(results["1"].size(), 3 * 5);
    }

    void ctrlCLetsTheOfficesEnd()
    {
        out = fresh("out");
        const QString many = fresh("many");
        for (int i = 0; i < 12; ++i)
            QFile::copy(in + "/report.odt", many + QStringLiteral("/r%1.odt").arg(i));
        QProcess p;
        p.setReadChannel(QProcess::StandardError);
        p.start(QStringLiteral(HV_BATCH_EXE), {"--engine", "office", "-j", "2", "--subject", "S", "-o", out, many});
        QByteArray err;
        // Reads standard error until the first progress line appears, or until 60 seconds pass
        // with no new data. The signal is sent while documents are still being processed.
        while (!err.contains("[1/12]") && p.waitForReadyRead(60000))
            err += p.readAllStandardError();
        QVERIFY2(err.contains("[1/12]"), err.constData());
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(60000));
        // 130 is 128 plus SIGINT's number 2, the usual exit code for an interrupt.
        QCOMPARE(p.exitCode(), 130);
        QVERIFY2(p.readAllStandardOutput().contains("(interrupted)"), "no document was left out");
        // What was stored is whole; cleanup() finds no office left.
        for (const QString& name : outputs())
            QCOMPARE(readMeta(out + "/" + name).subject, QStringLiteral("S"));
    }

    void aDryRunStoresNothing()
    {
        out = fresh("out");
        // The trailing comma in "b, a," gives an empty keyword, which the plan drops. The other
        // keywords keep their given order.
        const Outcome r = runBatch({"--dry-run", "--engine", "office", "--title-from-filename", "--keywords", "b, a,",
                                    "-o", out, in});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(in + "/report.odt\n  Engine:   office\n  Output:   " + out + "/report.odt\n"
                                "  Title:    \"report.odt\" (file name)\n  Subject:  unchanged\n  Keywords: \"b\", \"a\"\n"),
                 qPrintable(r.out));
        QVERIFY(r.out.endsWith("halvorine-batch: dry run: 3 documents would be changed, 0 refused, 0 failed, 0 skipped; "
                               "nothing was stored.\n"));
        // The dry run printed its plan to standard output and stored no file.
        QCOMPARE(outputs(), QStringList());
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(BatchOfficeTest)
#include "test_batch_office.moc"
