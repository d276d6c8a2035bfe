// halvorine-batch as administrators run it on archives: the real program on ODF packages that
// the test makes itself, through the package engine (no office starts).
#include "CompoundFiles.h"
#include "OfficeFixtures.h"
#include "Packages.h"
#include "Unprivileged.h"

#include "batch/Console.h"
#include "batch/Csv.h"
#include "office/Instances.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSysInfo>
#include <QUrl>
#include <QtTest>
#include <csignal>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a finished program left behind. status holds its exit code, or -1 when it did not exit
// normally (killed or crashed). out and err hold all of standard output and standard error,
// decoded as UTF-8.
struct Outcome {
    int status = -1;
    QString out, err;
};

// Set once in initTestCase to the temporary folder. Every relative path a case passes, such as
// list, trip or col, resolves below it, and the helpers depend on QtTest running initTestCase
// before any case.
QString root; // the test's folder; programs run in it

// Runs the program in root, writes input to its standard input and then closes it, so a program
// reading to the end of input (as with --files-from -) can finish. It waits up to 240000 ms, which
// is four minutes. If that passes, qFatal ends the whole test binary instead of failing just one
// case.
Outcome runIn(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.setWorkingDirectory(root);
    p.start(program, args);
    p.write(input);
    // The write channel is closed even when input is empty, which sends end of file. Without this,
    // a program reading standard input would wait until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(240000))
        qFatal("%s did not end", qPrintable(program));
    // A crash or a kill yields -1, and no case expects that status. So a crashed run can never
    // pass as a success or as a counted failure.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// A shell command run after mount, in a mount namespace of the test's own (inside a user
// namespace, so that an unprivileged account can mount there too); none where no such
// namespace can be made or the mount fails.
std::optional<Outcome> withMount(const QString& mount, const QString& command)
{
    // --map-root-user makes the caller root inside a new user namespace, which is what allows the
    // mount in the new mount namespace. A failing mount is silenced and turned into exit 77. The
    // namespace ends with the shell, so the host's mounts are never touched.
    const Outcome r = runIn("unshare", {"--user", "--map-root-user", "--mount", "sh", "-c",
                                        mount + " 2>/dev/null || exit 77; " + command});
    // Status 77 is the mount failure signalled above. A nonzero status with unshare in the error
    // means the namespaces could not be made at all. Both cases give nullopt, and every caller
    // turns that into QFAIL.
    if (r.status == 77 || (r.status != 0 && r.err.contains("unshare")))
        return std::nullopt;
    return r;
}

Outcome runBatch(const QStringList& args, const QByteArray& input = {})
{
    // HV_BATCH_EXE is the path of the program under test, given to the compiler as a string. The
    // program runs in root, so relative arguments name folders the cases made there.
    return runIn(QStringLiteral(HV_BATCH_EXE), args, input);
}

QByteArray bytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty array. So a missing file compares equal to an
    // empty one, but never to a non-empty original.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file below folder, by its path there.
QStringList filesBelow(const QString& folder)
{
    QStringList found;
    // QDir::Hidden includes dot-files, so leftover temporary outputs with a leading dot show up in
    // the comparisons and make them fail.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(folder.size() + 1);
    // Sorting makes the result independent of the order in which the file system returns entries.
    found.sort();
    return found;
}

QJsonArray listed(const QStringList& args)
{
    // A nonzero status only prints a warning, so a case still gets the documents that were read.
    // Output that is not a JSON array parses to an empty array, which then fails the size checks.
    const Outcome r = runBatch(QStringList{"--list", "--json"} + args);
    if (r.status != 0)
        qWarning("%s", qPrintable(r.err));
    return QJsonDocument::fromJson(r.out.toUtf8()).array();
}

// The report's records, each as its compact JSON text, sorted.
QStringList records(const QString& path)
{
    QStringList lines;
    // The report holds one JSON object per line. Empty pieces, such as the one after the final
    // newline, are skipped.
    for (const QByteArray& line : bytes(path).split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument record = QJsonDocument::fromJson(line, &error);
        // A line that is not an object replaces the whole result with one "not JSON" entry.
        // Callers then see the bad line instead of a list that is quietly shorter.
        if (error.error != QJsonParseError::NoError || !record.isObject())
            return {"not JSON: " + QString::fromUtf8(line)};
        // A run puts each document of its share on record as planned before it starts.
        if (record.object().value("Status") != "planned")
            lines << QString::fromUtf8(record.toJson(QJsonDocument::Compact));
    }
    // Compact text, sorted, lets reports whose records came in different orders (shards, for
    // example) compare equal when they hold the same records.
    lines.sort();
    return lines;
}

} // namespace

// All cases share one QTemporaryDir and run in declaration order. Each case gets its folders from
// fresh or archive, which wipe what an earlier case or data row left. base is only ever copied,
// never changed.
class BatchCliTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Its title, subject, comments and keywords are set in initTestCase. So an unchanged copy
    // lists as Base, Base subject, Base comments with keywords one and two.
    QString base; // a document to copy

    QString fresh(const QString& name)
    {
        // Returns an empty folder of that name under the test folder. Data-driven cases depend on
        // this, since every row reuses the same names.
        const QString folder = dir.filePath(name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        return folder;
    }

    // A tree of documents: two years with a report each, a template, a text file and hidden ones.
    QString archive(const QString& name)
    {
        const QString folder = fresh(name);
        // Both years get a report with the same file name. sameNamesInATreeAndFlat uses this to
        // make flat output clash.
        for (const QString year : {"2023", "2024"}) {
            QDir().mkpath(folder + "/" + year);
            // The commas in "Old, comment" and in the keyword "x, y" exercise CSV quoting and the
            // joining of keywords.
            makePackage(folder + "/" + year + "/report.odt", {"Report " + year, "Audit", "Old, comment", {"old", "x, y"}});
        }
        // The name holds a space and a non-ASCII letter. With true, the package is stored as a
        // template, as the later mimetype check shows (text-template).
        makePackage(folder + "/Vorlage ü.ott", {"Vorlage", "", "", {}}, true);
        QFile text(folder + "/README.txt");
        text.open(QIODevice::WriteOnly);
        text.write("not a document\n");
        QDir().mkpath(folder + "/.git");
        QFile::copy(base, folder + "/.git/inside.odt");
        // Because .git/inside.odt and .hidden.odt sit under dot-names, a plain listing finds three
        // documents and --hidden finds five. README.txt is never counted.
        QFile::copy(base, folder + "/.hidden.odt");
        return folder;
    }

private slots:
    void initTestCase()
    {
        // root must be set before any helper starts a program, because every run uses it as its
        // working folder.
        root = dir.path();
        base = dir.filePath("base.odt");
        makePackage(base, {"Base", "Base subject", "Base comments", {"one", "two"}});
        // The package engine is always built: a program that is missing or broken fails here.
        const Outcome check = runBatch({"--list", "--json", "--engine", "package", base});
        // The array must have exactly one element: base, listed once. On failure the message shows
        // the program path, the status and both streams, so a missing build is reported here and
        // not by every later case.
        QVERIFY2(check.status == 0 && QJsonDocument::fromJson(check.out.toUtf8()).array().size() == 1,
                 qPrintable(QStringLiteral("%1 answered %2: %3%4").arg(HV_BATCH_EXE).arg(check.status).arg(check.out, check.err)));
    }

    void listInThreeForms()
    {
        const QString in = archive("list");
        // The order comes from the program: the top-level template first, then 2023 before 2024,
        // as json[0] and json[1] show.
        const QJsonArray json = listed({"list"});
        QCOMPARE(json.size(), 3);
        QCOMPARE(json[0].toObject(), (QJsonObject{{"SourceFile", "list/Vorlage ü.ott"}, {"Title", "Vorlage"}, {"Subject", ""},
                                                  {"Keywords", QJsonArray{}}, {"Comments", ""}}));
        QCOMPARE(json[1].toObject(), (QJsonObject{{"SourceFile", "list/2023/report.odt"}, {"Title", "Report 2023"},
                                                  {"Subject", "Audit"}, {"Keywords", QJsonArray{"old", "x, y"}},
                                                  {"Comments", "Old, comment"}}));
        // Rows end in CRLF, and cells holding commas are quoted. The keywords old and "x, y" are
        // joined with ", " into the single cell "old, x, y", which no longer separates them;
        // aCsvRoundTrip shows how that reads back.
        const Outcome csv = runBatch({"--list", "--csv", "list"});
        QCOMPARE(csv.status, 0);
        QCOMPARE(csv.out, QStringLiteral("SourceFile,Title,Subject,Keywords,Comments\r\n"
                                         "list/Vorlage ü.ott,Vorlage,,,\r\n"
                                         "list/2023/report.odt,Report 2023,Audit,\"old, x, y\",\"Old, comment\"\r\n"
                                         "list/2024/report.odt,Report 2024,Audit,\"old, x, y\",\"Old, comment\"\r\n"));
        // A dot-folder named on the command line is listed; its own dot-files are not.
        const Outcome table = runBatch({"--list", "list/.git", "list/2024"});
        QCOMPARE(table.status, 0);
        // The table pads each column to its widest cell plus two spaces. For example, SourceFile
        // is padded to 22 characters, the length of list/.git/inside.odt (20) plus 2, and Title to
        // 13, the length of Report 2024 plus 2.
        QCOMPARE(table.out, QStringLiteral("SourceFile            Title        Subject       Keywords   Comments\n"
                                           "list/.git/inside.odt  Base         Base subject  one, two   Base comments\n"
                                           "list/2024/report.odt  Report 2024  Audit         old, x, y  Old, comment\n"));
        // A listing of readable documents writes nothing to standard error.
        QVERIFY(table.err.isEmpty());
        // Five documents: the three plus .git/inside.odt and .hidden.odt.
        QCOMPARE(listed({"--hidden", "list"}).size(), 5);
        QCOMPARE(in, dir.filePath("list"));
    }

    void aCsvRoundTrip()
    {
        archive("trip");
        const Outcome listing = runBatch({"--list", "--csv", "trip"});
        // Rows follow the listing: rows[0] is the template, rows[1] is 2023 and rows[2] is 2024.
        // The header is SourceFile,Title,Subject,Keywords,Comments, so index 1 is Title, 3 is
        // Keywords and 4 is Comments.
        batch::csv::Table table = batch::csv::parse(listing.out.toUtf8());
        QCOMPARE(table.rows.size(), 3);
        // Edited as in a spreadsheet: hostile cells, a cleared one, and the Subject column dropped.
        table.rows[1][1] = "Title with \"quotes\", commas\nand a line";
        // With --empty-clears, this empty Keywords cell removes every keyword of the 2023 report;
        // the check below expects an empty array.
        table.rows[1][3] = "";
        // A cell that looks like a formula must be stored as plain text, exactly as given.
        table.rows[2][4] = "=1+1";
        // The sheet starts with the three bytes of a UTF-8 byte-order mark, so the program has to
        // accept a leading mark before the header.
        QString edited = "\xef\xbb\xbf";
        QList<QStringList> rows = table.rows;
        rows.prepend(table.header);
        for (const QStringList& row : std::as_const(rows))
            edited += batch::csv::record({row[0], row[1], row[3], row[4]});
        QFile sheet(dir.filePath("edited.csv"));
        QVERIFY(sheet.open(QIODevice::WriteOnly) && sheet.write(edited.toUtf8()));
        sheet.close();
        // The command line fills the column the file leaves out; with --empty-clears, an empty cell clears.
        const Outcome apply = runBatch({"--from-csv", "edited.csv", "--empty-clears", "--subject", "From the command line", "--in-place"});
        QVERIFY2(apply.status == 0, qPrintable(apply.err));
        const QJsonArray after = listed({"trip"});
        QCOMPARE(after.size(), 3);
        QCOMPARE(after[1].toObject(), (QJsonObject{{"SourceFile", "trip/2023/report.odt"},
                                                   {"Title", "Title with \"quotes\", commas\nand a line"},
                                                   {"Subject", "From the command line"}, {"Keywords", QJsonArray{}},
                                                   {"Comments", "Old, comment"}}));
        QCOMPARE(after[2].toObject()["Comments"].toString(), "=1+1");
        // The 2024 Keywords cell still reads "old, x, y", and it is split at every comma. So it
        // comes back as three keywords, and "x, y" is no longer one.
        QCOMPARE(after[2].toObject()["Keywords"].toArray(), (QJsonArray{"old", "x", "y"}));
        QCOMPARE(after[0].toObject()["Subject"].toString(), "From the command line");

        // A row naming a file that does not exist fails by name; the others go on. Relative rows are
        // taken from the working folder (as ExifTool takes them), wherever the sheet lies.
        QDir().mkpath(dir.filePath("sheets"));
        QFile more(dir.filePath("sheets/more.csv"));
        // The sheet has header SourceFile,Title, then one row for a file that does not exist and
        // one for the 2024 report.
        QVERIFY(more.open(QIODevice::WriteOnly) && more.write("SourceFile,Title\ntrip/gone.odt,x\ntrip/2024/report.odt,New\n"));
        more.close();
        const QString out = fresh("trip-out");
        const Outcome r = runBatch({"--from-csv", "sheets/more.csv", "-o", out});
        // Status 1: one row failed while the other changed its document.
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("failed trip/gone.odt: not found"), qPrintable(r.err));
        // Outputs mirror the rows' common folder, trip.
        QCOMPARE(filesBelow(out), QStringList{"2024/report.odt"});
        QCOMPARE(readMeta(out + "/2024/report.odt").title, "New");
        // Our own listing, saved beside the documents, names them for the same working folder.
        const Outcome own = runIn("sh", {"-c", QStringLiteral("'%1' --list --csv trip/2023 > trip/2023/props.csv && "
                                                               "exec '%1' --from-csv trip/2023/props.csv --in-place").arg(HV_BATCH_EXE)});
        QCOMPARE(own.status, 0);
        QVERIFY2(own.err.contains("skipped trip/2023/report.odt (package): nothing to change"), qPrintable(own.err));
    }

    void sameNamesInATreeAndFlat()
    {
        archive("tree");
        const QString out = fresh("tree-out");
        // --extension may be given twice and is accepted with or without a dot, in either case:
        // .OTT picks the template and odt picks the reports. With -o, the template's output is
        // named .odt.
        const Outcome r = runBatch({"--keywords", "k", "--extension", "odt", "--extension", ".OTT", "-o", out, "tree"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(filesBelow(out), (QStringList{"2023/report.odt", "2024/report.odt", "Vorlage ü.odt"}));
        QVERIFY2(r.err.contains("changed tree/2023/report.odt -> " + out + "/2023/report.odt (package)"), qPrintable(r.err));
        QCOMPARE(readMeta(out + "/2024/report.odt").title, "Report 2024");
        const QString flat = fresh("tree-flat");
        // --flat writes every output straight into one folder, so both report.odt map to the same
        // name. The first is stored and the second refused, which makes the status 1.
        const Outcome f = runBatch({"--keywords", "k", "--flat", "--engine", "package", "-o", flat, "tree"});
        QCOMPARE(f.status, 1);
        // The refusal names the clashing source by its absolute path.
        QVERIFY2(f.err.contains("refused tree/2024/report.odt: the document \"" + dir.filePath("tree/2024/report.odt") + "\" is not stored: an earlier document"), qPrintable(f.err));
        QCOMPARE(filesBelow(flat), (QStringList{"Vorlage ü.odt", "report.odt"}));
        // A template stored as .odt becomes a text document.
        QCOMPARE(runIn("unzip", {"-p", flat + "/Vorlage ü.odt", "mimetype"}).out, "application/vnd.oasis.opendocument.text");
    }

    void inPlaceWithABackupAndTheTimeKept()
    {
        const QString in = archive("place");
        const QString doc = in + "/2023/report.odt", tmpl = in + "/Vorlage ü.ott";
        const QByteArray original = bytes(doc);
        // Mode 0604 is unusual, so the check below shows that the rewritten file keeps the
        // source's permission bits rather than getting a default.
        QVERIFY(::chmod(QFile::encodeName(doc).constData(), 0604) == 0);
        // Two years in the past, so a kept time cannot be mistaken for the time of the run.
        const QDateTime old = QDateTime::currentDateTime().addYears(-2);
        for (const QString& path : {doc, tmpl}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        // The run covers the whole archive, including 2024, so it also leaves a backup of the 2024
        // report.
        const Outcome r = runBatch({"--title", "Kept", "--in-place", "--backup", "--keep-mtime", "place"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // --backup keeps the untouched bytes under the document's name with ~ appended.
        QCOMPARE(bytes(doc + "~"), original);
        QCOMPARE(readMeta(doc).title, "Kept");
        // Only the title was asked for, so the keyword "x, y" stays one keyword.
        QCOMPARE(readMeta(doc).keywords, (QStringList{"old", "x, y"}));
        // Compared in whole seconds, which is the precision given to setFileTime here.
        QCOMPARE(QFileInfo(doc).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(doc).constData(), &info) == 0);
        // 07777 keeps the permission, set-id and sticky bits and masks off the file-type bits.
        QCOMPARE(info.st_mode & 07777, mode_t(0604));
        // A template stays a template, under its own name.
        QCOMPARE(runIn("unzip", {"-p", tmpl, "mimetype"}).out, "application/vnd.oasis.opendocument.text-template");
        QCOMPARE(readMeta(tmpl).title, "Kept");
        // In place, the template keeps its .ott name; only output into another folder gives .odt.
        QVERIFY(!QFile::exists(in + "/Vorlage ü.odt"));
        // Without --backup nothing is left beside the documents.
        const Outcome again = runBatch({"--subject", "S", "--in-place", "place/2024"});
        QVERIFY2(again.status == 0, qPrintable(again.err));
        // report.odt~ is the backup the first run made. The second run, without --backup, adds no
        // file, so exactly two files remain.
        QCOMPARE(filesBelow(in + "/2024"), (QStringList{"report.odt", "report.odt~"}));
    }

    void aKilledRunLeavesAValidReportAndResumes()
    {
        const QString in = fresh("many");
        // Enough documents that the run is still going when its report holds killedAfter records.
        const int documents = 400, killedAfter = 40;
        for (int i = 0; i < documents; ++i)
            QFile::copy(base, in + QStringLiteral("/doc-%1.odt").arg(i, 4, 10, QLatin1Char('0')));
        const QString out = fresh("many-out");
        const QString report = dir.filePath("many.jsonl");
        // -j 1 handles one document at a time, so the report grows slowly enough to catch.
        // --skip-existing lets the rerun with identical arguments pass over outputs already
        // written.
        const QStringList args{"-j", "1", "--subject", "Resumed", "--report", report, "--skip-existing", "-o", out, in};
        QProcess p;
        p.setWorkingDirectory(root);
        p.start(HV_BATCH_EXE, args);
        QVERIFY(p.waitForStarted());
        // Killed while it writes its records.
        QElapsedTimer waited;
        waited.start();
        // The report first holds one planned line for each of the 400 documents. So waiting for
        // 400 + 40 = 440 lines means 40 finished records. The loop also stops if the program ends
        // or a minute passes; the checks below then catch that.
        while (bytes(report).count('\n') < documents + killedAfter && p.state() == QProcess::Running && waited.elapsed() < 60000)
            QThread::msleep(1);
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
        const QStringList first = records(report);
        QVERIFY2(!first.isEmpty() && !first.first().startsWith("not JSON"), qPrintable(first.value(0)));
        // At least 40 records and fewer than 400 documents done show that the kill landed during
        // the run.
        QVERIFY2(first.size() >= killedAfter && first.size() < documents, "the run was not killed half-way");
        const qsizetype done = first.size();
        // What it planned and never finished is not done.
        const Outcome killed = runBatch({"--summary", report});
        QCOMPARE(killed.status, 1);
        // Every planned document without a final record counts as not done, and that gives status
        // 1. With done = 57, for example, the line reads: 400 documents: changed 57, failed 0,
        // refused 0, skipped 0, not done 343 (57 records in 1 report).
        QVERIFY2(killed.out.endsWith(QStringLiteral("%1 documents: changed %2, failed 0, refused 0, skipped 0, not done %3 (%2 records in 1 report).\n")
                                         .arg(documents).arg(done).arg(documents - done)),
                 qPrintable(killed.out));

        // A rerun skips what is done and does the rest; the report goes on.
        const Outcome rest = runBatch(args);
        // The rerun uses the same arguments, so it appends to the same report.
        QVERIFY2(rest.status == 0, qPrintable(rest.err));
        QVERIFY2(rest.out.contains(QStringLiteral("skipped %1").arg(done)) || rest.out.contains(QStringLiteral("skipped %1,").arg(done + 1)),
                 qPrintable(rest.out));
        const QStringList all = records(report);
        // Every document gets a record in the rerun, skipped or changed, so the report grows by
        // 400. With done = 40, that makes 440 records.
        QCOMPARE(all.size(), done + documents);
        QCOMPARE(filesBelow(out).filter(QRegularExpression("^doc-[0-9]{4}\\.odt$")).size(), documents);
        // The last document, doc-0399, is one the killed run never reached, so its subject shows
        // that the rerun did the rest.
        QCOMPARE(readMeta(out + QStringLiteral("/doc-%1.odt").arg(documents - 1, 4, 10, QLatin1Char('0'))).subject, "Resumed");
    }

    // An output that exists is never replaced without a word; the run goes on with the others.
    void existingOutputs_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("before"); // what lies at colout/a.odt: newer, older or link
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");   // of col/a.odt; OUT stands for the output folder
        QTest::addColumn<bool>("replaced");
        // -j 1 keeps the order fixed, so col/a.odt is always document 1 of 2 in the expected
        // lines.
        const QStringList change{"--subject", "s", "-j", "1"};
        QTest::newRow("refused") << change + QStringList{"-o", "colout", "col"} << "newer" << 1
                                 << "[1/2] refused col/a.odt: the output OUT/a.odt exists (--overwrite replaces it)" << false;
        // A link pointing at nothing still counts as an existing output; the check afterwards
        // requires it to stay a link.
        QTest::newRow("a dangling link") << change + QStringList{"-o", "colout", "col"} << "link" << 1
                                         << "[1/2] refused col/a.odt: the output OUT/a.odt exists" << false;
        // A dry run prints a block with REFUSED instead of a progress line, and still exits 1.
        QTest::newRow("dry run") << change + QStringList{"-n", "-o", "colout", "col"} << "newer" << 1
                                 << "  REFUSED:  the output OUT/a.odt exists" << false;
        QTest::newRow("overwrite") << change + QStringList{"--overwrite", "-o", "colout", "col"} << "newer" << 0
                                   << "[1/2] changed col/a.odt -> OUT/a.odt (package)" << true;
        // --skip-existing compares times. An output dated a day after the source is up to date and
        // skipped, while one dated a day before is replaced, as the next row shows.
        QTest::newRow("skip-existing, up to date") << change + QStringList{"--skip-existing", "-o", "colout", "col"} << "newer" << 0
                                                   << "[1/2] skipped col/a.odt: the output is newer than the source" << false;
        QTest::newRow("skip-existing, older") << change + QStringList{"--skip-existing", "-o", "colout", "col"} << "older" << 0
                                              << "[1/2] changed col/a.odt -> OUT/a.odt (package)" << true;
        // -o col over the input col makes each output its own source. --skip-existing does not
        // turn that into a skip; it stays a refusal.
        QTest::newRow("the source itself") << change + QStringList{"-o", "col", "col"} << "newer" << 1
                                           << "[1/2] refused col/a.odt: the output is the source itself" << false;
        QTest::newRow("the source itself, skip-existing") << change + QStringList{"--skip-existing", "-o", "col", "col"} << "newer" << 1
                                                          << "[1/2] refused col/a.odt: the output is the source itself" << false;
        // In place, the file in colout is never looked at, so it still holds "kept".
        QTest::newRow("in place") << change + QStringList{"--in-place", "col"} << "newer" << 0
                                  << "[1/2] changed col/a.odt (package)" << false;
    }
    void existingOutputs()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, before);
        QFETCH(int, status);
        QFETCH(QString, line);
        QFETCH(bool, replaced);
        const QString in = fresh("col"), out = fresh("colout");
        QFile::copy(base, in + "/a.odt");
        QFile::copy(base, in + "/b.odt");
        const QString existing = out + "/a.odt";
        // The output is either a link to a file that does not exist, or a file holding "kept"
        // dated a day after or before now. The source copies come from this run of the test, so
        // they are never newer than now.
        if (before == "link") {
            QVERIFY(QFile::link(out + "/nowhere", existing));
        } else {
            QFile f(existing);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("kept") && f.flush());
            const QDateTime now = QDateTime::currentDateTime();
            QVERIFY(f.setFileTime(before == "older" ? now.addDays(-1) : now.addDays(1), QFileDevice::FileModificationTime));
        }
        const Outcome r = runBatch(args);
        QCOMPARE(r.status, status);
        // For the in-place row, indexOf("-o") gives -1, so args[0] is read; that is --subject and
        // never col. OUT therefore stands for the input folder only in the rows that write into
        // col.
        const QString shownOut = args.contains("col") && args[args.indexOf("-o") + 1] == "col" ? in : out;
        line.replace("OUT", shownOut);
        // Progress lines go to standard error and the dry run's block goes to standard output, so
        // both are searched.
        QVERIFY2((r.err + r.out).contains(line), qPrintable(r.err + r.out));
        if (before == "link")
            QVERIFY(QFileInfo(existing).isSymLink());
        else
            QCOMPARE(bytes(existing) != "kept", replaced);
        // The other document goes on (beside itself, it is refused as well).
        if (!args.contains("-n") && shownOut == out)
            QCOMPARE(readMeta(args.contains("--in-place") ? in + "/b.odt" : shownOut + "/b.odt").subject, "s");
    }

    // Shards and a resumed run: each document counts once, by its last record that is not a skip.
    void summaryOverShardsAndAResumedRun()
    {
        const QString in = fresh("sum"), out = fresh("sum-out");
        QStringList list;
        for (int i = 1; i <= 6; ++i) {
            QFile::copy(base, in + QStringLiteral("/d%1.odt").arg(i));
            list << in + QStringLiteral("/d%1.odt").arg(i);
        }
        // Seven paths are listed, but late.odt does not exist yet, so its first attempt fails.
        list << in + "/late.odt"; // appears before the resumed run
        QFile listFile(dir.filePath("sum.txt"));
        // One absolute path per line, read through --files-from.
        QVERIFY(listFile.open(QIODevice::WriteOnly) && listFile.write((list.join('\n') + '\n').toUtf8()));
        listFile.close();
        const QString one = dir.filePath("sum-1.jsonl"), two = dir.filePath("sum-2.csv");
        QFile::remove(one);
        QFile::remove(two);
        // --shard k/2 gives each run its own share of the seven paths. Each shard keeps its own
        // report (the second with a .csv name), and --summary reads both together.
        const auto shard = [&](const QString& k, const QString& report) {
            return runBatch({"--shard", k + "/2", "--files-from", "sum.txt", "--keywords", "k", "-o", out, "--skip-existing",
                             "--report", report});
        };
        QCOMPARE(shard("1", one).status, 0);
        // Only shard 2 fails, because late.odt falls to it.
        QCOMPARE(shard("2", two).status, 1);
        const Outcome failing = runBatch({"--summary", one, two});
        QCOMPARE(failing.status, 1);
        // The failure is named first, then the totals: 6 changed + 1 failed = 7 documents, from 7
        // records in 2 reports.
        QCOMPARE(failing.out, "halvorine-batch: failed " + in + "/late.odt: not found\n"
                              "halvorine-batch: 7 documents: changed 6, failed 1, refused 0, skipped 0 (7 records in 2 reports).\n");
        // The resumed run skips what is done and changes the rest.
        QFile::copy(base, in + "/late.odt");
        QCOMPARE(shard("2", two).status, 0);
        // The shards are rerun in reverse order. Together they skip six documents and change
        // late.odt, giving 14 records in all. Yet the totals below say 7 changed and 0 skipped,
        // because a skip does not outweigh the earlier change.
        QCOMPARE(shard("1", one).status, 0);
        const Outcome done = runBatch({"--summary", "-q", one, two});
        QCOMPARE(done.status, 0);
        // With -q and nothing wrong, the summary prints nothing at all.
        QCOMPARE(done.out, "");
        // Reports given in the other order yield the same totals.
        const Outcome json = runBatch({"--summary", "--json", two, one});
        QCOMPARE(json.status, 0);
        QCOMPARE(QJsonDocument::fromJson(json.out.toUtf8()).object(),
                 (QJsonObject{{"documents", 7}, {"changed", 7}, {"failed", 0}, {"refused", 0}, {"skipped", 0}, {"notDone", 0},
                              {"records", 14}, {"reports", 2}, {"problems", QJsonArray{}}}));
        // A record cut short is left out with a word; a file that is not a report is a usage error.
        QFile cut(one);
        // Appending half a record leaves one cut line at the end of report one.
        QVERIFY(cut.open(QIODevice::Append) && cut.write("{\"SourceFile\":\"x"));
        cut.close();
        const Outcome partial = runBatch({"--summary", one});
        // A cut line among readable ones is only warned about. The status stays 0, and report one
        // alone accounts for three documents.
        QCOMPARE(partial.status, 0);
        QVERIFY2(partial.err.contains("line 13 is no record"), qPrintable(partial.err));
        QVERIFY2(partial.out.contains("3 documents: changed 3,"), qPrintable(partial.out));
        // sum.txt is a list of paths, not a report, so --summary exits 2, the status these cases
        // expect for usage errors.
        QCOMPARE(runBatch({"--summary", "sum.txt"}).status, 2);
    }

    // ExifTool's own CSV over a mixed folder, saved in another folder, feeds --from-csv: exactly
    // the edited cells change. Its empty cells keep (ExifTool names ODF keywords Keyword, so an ODF
    // row's Keywords cell is empty), its Keyword cell left as it was asks for nothing, and its rows
    // are taken from the working folder.
    void anExifToolCsvRoundTrip()
    {
        if (QStandardPaths::findExecutable("exiftool").isEmpty())
            QFAIL("ExifTool is not installed (scripts/setup.sh installs libimage-exiftool-perl)");
        const QString in = fresh("exif");
        fresh("exif-sheets");
        // Title, subject and comments hold quotes, a comma and a newline; the keywords include one
        // of two words.
        makePackage(in + "/a.odt", {"Title \"a\", first", "Subject a", "two\nlines", {"one", "two words", "three"}});
        makePackage(in + "/b.odt", {"Title b", "", "Comments b", {"k"}});
        QDir().mkpath(in + "/sub");
        // c's keywords mix non-ASCII text and a keyword of two words. d's single keyword holds
        // semicolons, which becomes the separator of its keyword text.
        const Meta c{"Title c", "Subject c", "Comments c", {QString::fromUtf8("IDE 固态硬盘"), "SSD", "New York"}};
        const Meta d{"Title d", "", "", {"key; word; keyword"}};
        makeOoxmlPackage(in + "/sub/c.docx", &c);
        makeOoxmlPackage(in + "/sub/d.docx", &d);
        const QStringList names{"a.odt", "b.odt", "sub/c.docx", "sub/d.docx"};
        // The original bytes of every document, used to prove that the unedited ones stay
        // untouched.
        QMap<QString, QByteArray> before;
        for (const QString& name : names)
            before[name] = bytes(in + "/" + name);
        // -r walks exif recursively. The sheet lands in exif-sheets, a different folder from the
        // documents, while its SourceFile cells stay relative to root.
        const Outcome read = runIn("sh", {"-c", "exiftool -csv -Title -Subject -Keywords -Keyword -Description -r exif > exif-sheets/exif.csv"});
        QVERIFY2(read.status == 0, qPrintable(read.err));
        batch::csv::Table table = batch::csv::parse(bytes(dir.filePath("exif-sheets/exif.csv")));
        QVERIFY2(table.header.contains("Description") && table.header.contains("Keyword"), qPrintable(table.header.join(',')));
        // Returns a reference into table.rows, so edits change what save() writes. qFatal stops
        // the binary when no row matches, because a reference has to be returned.
        const auto rowOf = [&](const QString& name) -> QStringList& {
            for (QStringList& row : table.rows)
                if (row[0].endsWith("/" + name))
                    return row;
            qFatal("no row for %s", qPrintable(name));
        };
        // For the ODF row, ExifTool leaves Keywords empty and puts only the first keyword under
        // Keyword. That is why an unedited Keyword cell must mean no change.
        QCOMPARE(rowOf("a.odt")[table.header.indexOf("Keywords")], "");
        QCOMPARE(rowOf("a.odt")[table.header.indexOf("Keyword")], "one");
        rowOf("b.odt")[table.header.indexOf("Description")] = "Edited, with a comma";
        rowOf("sub/c.docx")[table.header.indexOf("Title")] = "Edited title";
        // Rewrites the whole sheet, header first, with each cell quoted by record(). Truncate
        // drops whatever the longer old content left.
        const auto save = [&] {
            QString edited = batch::csv::record(table.header);
            for (const QStringList& row : std::as_const(table.rows))
                edited += batch::csv::record(row);
            QFile sheet(dir.filePath("exif-sheets/exif.csv"));
            QVERIFY(sheet.open(QIODevice::WriteOnly | QIODevice::Truncate) && sheet.write(edited.toUtf8()));
        };
        save();
        const Outcome apply = runBatch({"--from-csv", "exif-sheets/exif.csv", "--in-place"});
        QVERIFY2(apply.status == 0, qPrintable(apply.err));
        // The unedited rows change nothing; the edited ones only their cell.
        for (const QString name : {"a.odt", "sub/d.docx"}) {
            // Both unedited rows, one ODF and one Office Open XML, report nothing to change and
            // keep their bytes.
            QVERIFY2(apply.err.contains("skipped exif/" + name + " (package): nothing to change"), qPrintable(apply.err));
            QCOMPARE(bytes(in + "/" + name), before[name]);
        }
        // A single comma-separated --extension selects both formats.
        const QJsonArray after = listed({"--extension", "odt,docx", "exif"});
        const auto listedAs = [&](const QString& name) {
            for (const QJsonValue& doc : after)
                if (doc["SourceFile"].toString() == "exif/" + name)
                    return doc.toObject();
            return QJsonObject();
        };
        QCOMPARE(listedAs("b.odt"), (QJsonObject{{"SourceFile", "exif/b.odt"}, {"Title", "Title b"}, {"Subject", ""},
                                                 {"Keywords", QJsonArray{"k"}}, {"Comments", "Edited, with a comma"}}));
        QCOMPARE(listedAs("sub/c.docx")["Title"].toString(), "Edited title");
        QCOMPARE(listedAs("sub/c.docx")["Comments"].toString(), "Comments c");
        // The keyword text must appear exactly once, with its ", " separator and the two-word
        // keywords still whole.
        QCOMPARE(runIn("unzip", {"-p", in + "/sub/c.docx", "docProps/core.xml"}).out.count(QString::fromUtf8("<cp:keywords>IDE 固态硬盘, SSD, New York</cp:keywords>")), 1);

        // An edited Keyword cell could mean the first keyword or all of them: that document is refused.
        rowOf("a.odt")[table.header.indexOf("Keyword")] = "other";
        save();
        const Outcome keyword = runBatch({"--from-csv", "exif-sheets/exif.csv", "--in-place"});
        QCOMPARE(keyword.status, 1);
        QVERIFY2(keyword.err.contains("refused exif/a.odt (package): its Keyword cell"), qPrintable(keyword.err));
        QCOMPARE(bytes(in + "/a.odt"), before["a.odt"]);
    }

    // Office Open XML keeps its keywords as one text: an edit changes only the keywords named,
    // keeps the separator and the keywords of several words, and agrees with what LibreOffice
    // reads back (each word a keyword), or the document is refused.
    void officeOpenXmlKeywordsKeepTheirForm_data()
    {
        QTest::addColumn<QString>("old");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("text"); // cp:keywords afterwards
        QTest::addColumn<QString>("line");
        const QString words = QString::fromUtf8("IDE 固态硬盘, SSD, New York");
        // An added keyword follows the separator already in use, here ", ".
        QTest::newRow("add") << words << QStringList{"--add-keywords", "new"} << words + ", new" << "changed";
        // With semicolons, the added keyword joins with "; ".
        QTest::newRow("add, semicolons") << "key; word; keyword" << QStringList{"--add-keywords", "new"}
                                         << "key; word; keyword; new" << "changed";
        QTest::newRow("remove") << words << QStringList{"--remove-keywords", "SSD"} << QString::fromUtf8("IDE 固态硬盘, New York")
                                << "changed";
        QTest::newRow("remove several words") << words << QStringList{"--remove-keywords", "New York"}
                                              << QString::fromUtf8("IDE 固态硬盘, SSD") << "changed";
        // In the held rows, every value already matches, so the run reports skipped and the text
        // stays as it was.
        QTest::newRow("held, given whole") << words << QStringList{"--keywords", words} << words << "skipped";
        QTest::newRow("held, as a field") << words << QStringList{"--keywords", "{keywords}"} << words << "skipped";
        QTest::newRow("add held") << words << QStringList{"--add-keywords", "New York"} << words << "skipped";
        // Empty old keywords give a document with none. If the cp:keywords element is absent,
        // captured(1) is also empty, so "" accepts both forms.
        QTest::newRow("two to LibreOffice") << "" << QStringList{"--keywords", "ISO:9001"} << "" << "refused";
        // A new keyword of several words cannot be kept as one, so the document is refused and
        // keeps its text.
        QTest::newRow("new words") << words << QStringList{"--add-keywords", "New Jersey"} << words << "refused";
    }
    void officeOpenXmlKeywordsKeepTheirForm()
    {
        QFETCH(QString, old);
        QFETCH(QStringList, args);
        QFETCH(QString, text);
        QFETCH(QString, line);
        const QString in = fresh("ooxml-keywords");
        // An empty old becomes no keywords at all, rather than one empty keyword.
        const Meta meta{"T", "", "", old.isEmpty() ? QStringList{} : QStringList{old}};
        makeOoxmlPackage(in + "/k.docx", &meta);
        const Outcome r = runBatch(args + QStringList{"--in-place", "ooxml-keywords/k.docx"});
        QCOMPARE(r.status, line == "refused" ? 1 : 0);
        // "] " anchors the word to the end of the [n/m] counter, so it has to be the action word
        // of the progress line.
        QVERIFY2(r.err.contains("] " + line + " ooxml-keywords/k.docx"), qPrintable(r.err));
        const QString core = runIn("unzip", {"-p", in + "/k.docx", "docProps/core.xml"}).out;
        const QRegularExpression keywords("<cp:keywords>([^<]*)</cp:keywords>");
        QCOMPARE(keywords.match(core).captured(1), text);
    }

    // A backup, once made, stays: a second run in place keeps the first original.
    void aBackupIsNeverReplaced()
    {
        const QString in = fresh("backup");
        makePackage(in + "/a.odt", {"Original", "", "", {}});
        const QByteArray original = bytes(in + "/a.odt");
        QCOMPARE(runBatch({"--in-place", "--backup", "--title", "First", "backup/a.odt"}).status, 0);
        QCOMPARE(runBatch({"--in-place", "--backup", "--title", "Second", "backup/a.odt"}).status, 0);
        // The second run would have backed up a document titled First. The backup still holds the
        // very first bytes.
        QCOMPARE(bytes(in + "/a.odt~"), original);
        QCOMPARE(readMeta(in + "/a.odt").title, "Second");
        // No second backup name was made, such as a numbered one.
        QCOMPARE(filesBelow(in), (QStringList{"a.odt", "a.odt~"}));
    }

    // A value the document holds already is not stored again, however it was given.
    void heldValuesAreNotStoredAgain_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("plain title") << QStringList{"--title", "Held"};
        QTest::newRow("clearing what is empty") << QStringList{"--subject", ""};
        // {keywords} stands for the document's own keywords, here plain and "x, y". Writing them
        // back must not split "x, y" at its comma.
        QTest::newRow("keywords holding a comma") << QStringList{"--keywords", "{keywords}"};
        // Spaces and a trailing comma around the field still give the same two keywords.
        QTest::newRow("keywords as a list") << QStringList{"--keywords", " {keywords} ,"};
    }
    void heldValuesAreNotStoredAgain()
    {
        QFETCH(QStringList, args);
        const QString in = fresh("held");
        // Title Held, subject empty, keywords plain and "x, y": every row asks for a value the
        // document already holds.
        makePackage(in + "/a.odt", {"Held", "", "", {"plain", "x, y"}});
        const QByteArray original = bytes(in + "/a.odt");
        const Outcome r = runBatch(args + QStringList{"--in-place", "held/a.odt"});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.err.contains("skipped held/a.odt (package): nothing to change"), qPrintable(r.err));
        QCOMPARE(bytes(in + "/a.odt"), original);
    }

    // The dry run decides as the run: the same engine, refusal and reason for every document.
    void theDryRunDecidesAsTheRun_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("counts"); // changed, refused, failed, skipped
        QTest::addColumn<QStringList>("outputs");
        // b.doc holds plain bytes and cannot be changed, so the counts are 1 changed and 1
        // refused, with no output folder in place.
        QTest::newRow("office formats in place") << QStringList{"a.odt", "b.doc"}
                                                 << QStringList{"--extension", "doc,odt", "--in-place"} << "1 1 0 0" << QStringList{};
        QTest::newRow("the Office Open XML family") << QStringList{"a.ppsx", "a.potx", "a.xltx", "a.xltm", "a.ppsm"}
                                                    << QStringList{"--extension", "ppsx,potx,xltx,xltm,ppsm", "-o", "OUT"}
                                                    << "5 0 0 0" << QStringList{"a.potx", "a.ppsm", "a.ppsx", "a.xltm", "a.xltx"};
        // A zip holding Office Open XML parts but named for no known format is refused by the
        // package engine.
        QTest::newRow("a package named for no format") << QStringList{"a.zip"}
                                                       << QStringList{"--extension", "zip", "--engine", "package", "-o", "OUT"}
                                                       << "0 1 0 0" << QStringList{};
    }
    void theDryRunDecidesAsTheRun()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, args);
        QFETCH(QString, counts);
        QFETCH(QStringList, outputs);
        const QString in = fresh("decide"), out = dir.filePath("decide-out");
        QDir(out).removeRecursively();
        for (const QString& name : files) {
            const Meta meta{"T", "", "", {}};
            // .odt files become ODF packages and .doc files plain bytes. .zip and every other name
            // get Office Open XML package content.
            if (name.endsWith(".odt"))
                makePackage(in + "/" + name, meta);
            else if (name.endsWith(".doc"))
                QVERIFY(writeBytes(in + "/" + name, "not a package"));
            else if (name.endsWith(".zip"))
                makeOoxmlPackage(in + "/" + name, &meta);
            else
                makeOoxmlPackage(in + "/" + name, &meta);
        }
        // Only an argument that is exactly OUT becomes the absolute output folder; the anchors
        // leave other arguments alone.
        args.replaceInStrings(QRegularExpression("^OUT$"), out);
        const QStringList change = QStringList{"--title", "New"} + args + QStringList{"decide"};
        const Outcome dry = runBatch(QStringList{"-n"} + change);
        const QStringList n = counts.split(' ');
        QVERIFY2(dry.out.contains(QStringLiteral("dry run: %1 would be changed, %2 refused, %3 failed, %4 skipped")
                                      .arg(batch::counted(n[0].toInt(), "document"), n[1], n[2], n[3])),
                 qPrintable(dry.out));
        const Outcome run = runBatch(change);
        // The status is 0 only when nothing was refused and nothing failed.
        QCOMPARE(run.status, n[1] == "0" && n[2] == "0" ? 0 : 1);
        QString summary = QStringLiteral("changed %1, failed %2").arg(n[0], n[2]);
        // The refused count appears only when it is not zero, for example "changed 1, failed 0,
        // refused 1,".
        if (n[1] != "0")
            summary += ", refused " + n[1];
        QVERIFY2(run.out.startsWith("halvorine-batch: " + summary + ","), qPrintable(run.out + run.err));
        // The output folder was removed beforehand. When a run stores nothing it may never be
        // made, and that counts as no outputs.
        QCOMPARE(QDir(out).exists() ? filesBelow(out) : QStringList{}, outputs);
    }

    // Every named document is in every listing that can hold it; one that was not read with its
    // status and reason.
    void everyDocumentIsListed()
    {
        const QString in = fresh("all");
        makePackage(in + "/a.odt", {"A", "", "", {}});
        const QJsonArray json = listed({"all/a.odt", "all/gone.odt"});
        QCOMPARE(json.size(), 2);
        // An entry that could not be read holds only its path, Status and Reason; there are no
        // metadata fields.
        QCOMPARE(json[1].toObject(), (QJsonObject{{"SourceFile", "all/gone.odt"}, {"Status", "failed"}, {"Reason", "not found"}}));
        const Outcome table = runBatch({"--list", "all/a.odt", "all/gone.odt"});
        // The plain table shows the same failure inline, and the run exits 1.
        QCOMPARE(table.status, 1);
        QVERIFY2(table.out.contains("all/gone.odt  (failed: not found)"), qPrintable(table.out));
    }

    // -o makes a missing output folder and the folders above it, and says so once.
    void theOutputFolderIsMade()
    {
        const QString in = fresh("make");
        makePackage(in + "/a.odt", {"A", "", "", {}});
        // Both made and made/deeper are missing, so -o has to create two levels.
        QDir(dir.filePath("made")).removeRecursively();
        const Outcome r = runBatch({"--title", "B", "-o", "made/deeper", "make"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(r.err.count("made the output folder made/deeper."), 1);
        QCOMPARE(readMeta(dir.filePath("made/deeper/a.odt")).title, "B");
    }

    // One document is one document however runs named it; a report with nothing readable is an error.
    void summaryKnowsADocumentByItsPath()
    {
        const QString in = fresh("names");
        QDir().mkpath(in + "/dir");
        const QString report = dir.filePath("names.jsonl"), out = fresh("names-out");
        QFile::remove(report);
        // Missing at first, then there: the later success settles the earlier failure.
        QCOMPARE(runIn("sh", {"-c", QStringLiteral("cd names/dir && exec '%1' --title T -o '%2' --report '%3' k.odt").arg(HV_BATCH_EXE, out, report)}).status, 1);
        makePackage(in + "/dir/k.odt", {"K", "", "", {}});
        // The same file is named again, this time as dir/k.odt from names, then by its absolute
        // path below. That gives three records under three different spellings.
        QCOMPARE(runIn("sh", {"-c", QStringLiteral("cd names && exec '%1' --title T -o '%2' --overwrite --report '%3' dir/k.odt").arg(HV_BATCH_EXE, out, report)}).status, 0);
        QCOMPARE(runBatch({"--title", "T", "-o", out, "--overwrite", "--report", report, in + "/dir/k.odt"}).status, 0);
        const Outcome sum = runBatch({"--summary", report});
        QCOMPARE(sum.status, 0);
        // One document, counted as changed, because the later successes settle the first failure.
        QCOMPARE(sum.out, "halvorine-batch: 1 document: changed 1, failed 0, refused 0, skipped 0 (3 records in 1 report).\n");
        // An unterminated string on the only line leaves no readable record. Unlike one cut line
        // among good ones, this is a usage error with status 2.
        QVERIFY(writeBytes(dir.filePath("broken.jsonl"), "{\"SourceFile\": \"x\n"));
        const Outcome broken = runBatch({"--summary", "broken.jsonl"});
        QCOMPARE(broken.status, 2);
        QVERIFY2(broken.err.contains("holds no record"), qPrintable(broken.err));
    }

    void pathsFromStandardInputWithNuls()
    {
        const QString in = fresh("nul");
        const QString odd = in + "/two\nlines.odt";
        QFile::copy(base, odd);
        QFile::copy(base, in + "/plain.odt");
        const QString out = fresh("nul-out");
        // -0 splits standard input at NUL bytes, so a name containing a newline stays one path.
        const Outcome r = runBatch({"--files-from", "-", "-0", "--comments", "C", "-o", out},
                                   QByteArray("nul/two\nlines.odt") + '\0' + "nul/plain.odt" + '\0');
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(filesBelow(out), (QStringList{"plain.odt", "two\nlines.odt"}));
        // One line per document, the odd name quoted as ls quotes it.
        QVERIFY2(r.err.contains("changed 'nul/two'$'\\n''lines.odt' -> '" + out + "/two'$'\\n''lines.odt' (package)\n"),
                 qPrintable(r.err));
        // Two lines in all, one per document, because the newline inside the name is escaped.
        QCOMPARE(r.err.count('\n'), 2);
    }

    void threeShardsThroughGnuParallelDoWhatOneRunDoes()
    {
        if (QStandardPaths::findExecutable("parallel").isEmpty())
            QFAIL("GNU parallel is not installed (scripts/setup.sh installs it)");
        const QString in = archive("shards");
        for (int i = 0; i < 20; ++i)
            QFile::copy(base, in + QStringLiteral("/2024/copy-%1.odt").arg(i));
        // A clash that every shard must refuse alike.
        QFile::copy(base, in + "/2024/Vorlage ü.odt");
        const QStringList change{"--title-from-filename", "--keywords", "a, b", "--flat", "--engine", "package"};
        const QString one = fresh("one"), many = fresh("many-shards");
        const Outcome single = runBatch(change + QStringList{"--report", "one.jsonl", "-o", one, "shards"});
        QCOMPARE(single.status, 1);
        // --quote passes the program path and the arguments unchanged. {} takes each of 1, 2 and 3
        // after :::, so shard k writes shard-k.jsonl, and -j 3 runs all three at once.
        const Outcome sharded = runIn("parallel", QStringList{"--will-cite", "--quote", "-j", "3", HV_BATCH_EXE, "--shard", "{}/3", "--report", "shard-{}.jsonl"}
                                                      + change + QStringList{"-o", many, "shards", ":::", "1", "2", "3"});
        // parallel counts the shards that failed: only the one with the clashes.
        QVERIFY2(sharded.status == 1, qPrintable(sharded.err));
        QStringList merged;
        for (const QString k : {"1", "2", "3"}) {
            const QStringList part = records(dir.filePath("shard-" + k + ".jsonl"));
            QVERIFY2(!part.isEmpty(), "a shard did nothing");
            merged += part;
        }
        merged.sort();
        QStringList alone = records(dir.filePath("one.jsonl"));
        // 24 records, one final record for each document.
        QCOMPARE(merged.size(), 24);
        // The single run's records name the folder one. Replacing that with the shards' folder
        // leaves only the real differences to compare.
        QCOMPARE(merged, alone.replaceInStrings(one, many));
        QCOMPARE(filesBelow(many), filesBelow(one));
        // 22 outputs: 24 documents less the 2 refused.
        QCOMPARE(listed({"many-shards"}).size(), 22);
        const QJsonArray a = listed({"one"}), b = listed({"many-shards"});
        // Both listings use the same order, so item i matches item i. SourceFile is removed
        // because only its folder differs.
        for (qsizetype i = 0; i < a.size(); ++i) {
            QJsonObject x = a[i].toObject(), y = b[i].toObject();
            x.remove("SourceFile");
            y.remove("SourceFile");
            QCOMPARE(x, y);
        }
    }

    // A lock file that an office of ours left when it was killed goes at the next run, also in a
    // folder that may be entered but not listed (root lists every folder).
    void staleLockGoesInAnUnlistableFolder()
    {
        RUN_CASE_UNPRIVILEGED();
        const QString in = fresh("sealed");
        fresh("sealed-out");
        QVERIFY(QFile::copy(base, in + "/doc.odt"));
        // The lock names, as its owner, a URL below a profile folder of the program's own office
        // instances, on this machine's host name.
        const QString gone = QUrl::fromLocalFile(office::officeProfileFolder(office::InstanceSlots::Count - 3)
                                                 + ".0123456789abcdef0123456789abcdef").toString();
        QFile lock(in + "/.~lock.doc.odt#");
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QStringLiteral(",someone,%1,13.12.2026 05:00,%2;").arg(QSysInfo::machineHostName(), gone).toUtf8());
        lock.close();
        // 0333 allows entering and writing the folder but not listing it, so the program can reach
        // the lock only by its name.
        QVERIFY(::chmod(QFile::encodeName(in).constData(), 0333) == 0);
        const Outcome r = runBatch({"--engine", "package", "--subject", "s", "-o", "sealed-out", "sealed/doc.odt"});
        // Permissions are restored before any check, so a failing check does not leave a folder
        // the temporary directory cannot remove.
        QVERIFY(::chmod(QFile::encodeName(in).constData(), 0755) == 0);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(in + "/.~lock.doc.odt#"));
    }

    // A folder of the tree that cannot be listed is told by name; the walk goes on with the
    // next folder, and the run ends with failures.
    void unlistableFolderIsTold()
    {
        RUN_CASE_UNPRIVILEGED();
        const QString in = fresh("walled");
        QDir().mkpath(in + "/locked");
        QDir().mkpath(in + "/open");
        QVERIFY(QFile::copy(base, in + "/locked/a.odt"));
        QVERIFY(QFile::copy(base, in + "/open/b.odt"));
        // 0100 allows the owner to enter locked but not to list it.
        QVERIFY(::chmod(QFile::encodeName(in + "/locked").constData(), 0100) == 0);
        const Outcome r = runBatch({"--list", "--csv", "walled"});
        // Restored before the checks, for the same reason as in the case above.
        QVERIFY(::chmod(QFile::encodeName(in + "/locked").constData(), 0755) == 0);
        QCOMPARE(r.status, 1);
        // The message names the folder relative to the working folder and gives the system's error
        // text, all on the single line of standard error.
        QCOMPARE(r.err, "halvorine-batch: cannot read the folder walled/locked: Permission denied\n");
        // b.odt is still listed after the folder that failed, and a.odt never appears.
        QVERIFY2(r.out.contains("\nwalled/open/b.odt,") && !r.out.contains("a.odt"), qPrintable(r.out));
    }

    // Run as an unprivileged account: root reads every file.
    // As an unprivileged user (root reads everything), a document it may not read fails by name.
    void unreadableSourcesFailBeforeTheRun()
    {
        RUN_CASE_UNPRIVILEGED();
        const QString in = fresh("perm"), out = fresh("perm-out");
        QFile::copy(base, in + "/open.odt");
        QFile::copy(base, in + "/secret.odt");
        // Mode 0: not even the owner may read the file.
        QVERIFY(::chmod(QFile::encodeName(in + "/secret.odt").constData(), 0) == 0);
        const Outcome dry = runBatch({"-n", "--subject", "s", "-o", "perm-out", "perm"});
        QCOMPARE(dry.status, 1);
        QVERIFY2(dry.out.contains("perm/secret.odt\n  Output:   " + out + "/secret.odt\n  FAILED:   permission denied\n"),
                 qPrintable(dry.out + dry.err));
        const Outcome r = runBatch({"-j", "1", "--subject", "s", "-o", "perm-out", "perm"});
        QCOMPARE(r.status, 1);
        // With the default engine, the unreadable source fails before the readable one is changed,
        // even though its name sorts later.
        QCOMPARE(r.err, "halvorine-batch: [1/2] failed perm/secret.odt: permission denied\n"
                        "halvorine-batch: [2/2] changed perm/open.odt -> " + out + "/open.odt (package)\n");
        QCOMPARE(filesBelow(out), QStringList{"open.odt"});
        // Without an office to wait for, each fails as it is read; its output's state does not
        // hide that it cannot be read.
        const QString out2 = fresh("perm-out2");
        // An output already lies under the failing name; the failure still reports permission, not
        // the existing output.
        QFile::copy(base, out2 + "/secret.odt");
        const Outcome p = runBatch({"-j", "1", "--engine", "package", "--subject", "s", "-o", "perm-out2", "perm"});
        QCOMPARE(p.status, 1);
        // The package engine reads each document in turn, so here the failure comes second.
        QCOMPARE(p.err, "halvorine-batch: [1/2] changed perm/open.odt -> " + out2 + "/open.odt (package)\n"
                        "halvorine-batch: [2/2] failed perm/secret.odt: permission denied\n");
        // A listing tells the same whichever engine reads the documents.
        const Outcome list = runBatch({"-j", "1", "--list", "--json", "perm"});
        for (const char* engine : {"package", "auto"}) {
            const Outcome l = runBatch({"-j", "1", "--list", "--json", "--engine", engine, "perm"});
            QCOMPARE(l.status, 1);
            QCOMPARE(l.out, list.out);
            QCOMPARE(l.err, list.err);
        }
    }

    // LibreOffice hidden in a mount namespace of the test's own.
    void aDryRunSaysThatTheOfficeIsMissing()
    {
        const QString in = fresh("nooffice");
        fresh("nooffice-out");
        QFile::copy(base, in + "/a.odt");
        // A user namespace of its own lets an unprivileged account mount there too.
        const std::optional<Outcome> hidden =
            withMount("mount -t tmpfs none /usr/lib/libreoffice",
                      QStringLiteral("exec '%1' -n --engine office --subject s -o nooffice-out nooffice").arg(HV_BATCH_EXE));
        if (!hidden)
            QFAIL("no mount namespace here to hide LibreOffice in");
        const Outcome& r = *hidden;
        // Status 2: the dry run still prints its plan, but a missing office it needs is an error
        // of the whole run.
        QCOMPARE(r.status, 2);
        QVERIFY2(r.out.contains("  Engine:   office\n") && r.out.contains("1 document would be changed"), qPrintable(r.out));
        QVERIFY2(r.err.startsWith("halvorine-batch: LibreOffice is missing"), qPrintable(r.err));
    }

    // The program starts without libgsf, which reads compound files a second time; where it is
    // missing, such a document fails saying how to install it, and the rest are changed.
    void compoundFilesLoadLibgsf()
    {
        QProcess ldd;
        ldd.start("ldd", {HV_BATCH_EXE});
        QVERIFY(ldd.waitForFinished());
        const QByteArray libraries = ldd.readAllStandardOutput();
        // The program links Qt but not libgsf, so the library can only be loaded while the program
        // runs.
        QVERIFY2(libraries.contains("libQt6Core") && !libraries.contains("libgsf"), libraries.constData());

        const QString in = fresh("nogsf");
        fresh("nogsf-out");
        QVERIFY(QFile::copy(base, in + "/a.odt"));
        QVERIFY(writeBytes(in + "/b.doc", compoundFile(wordStreams(summarySet(1252, {{2, textValue("Old")}})))));
        // canonicalFilePath resolves links and is empty when the file is missing.
        const QString library = QFileInfo("/usr/lib/x86_64-linux-gnu/libgsf-1.so.114").canonicalFilePath();
        QVERIFY2(!library.isEmpty(), "libgsf-1.so.114 is not installed");
        // %1 stays open here; it is filled separately for the run with libgsf and for the run
        // without it.
        const QString command = QStringLiteral("exec '%1' -j 1 --subject S -o nogsf-out nogsf/a.odt nogsf/b.doc");
        // With it: both are changed.
        const Outcome with = runIn("sh", {"-c", command.arg(HV_BATCH_EXE)});
        QVERIFY2(with.status == 0 && with.err.contains("changed nogsf/b.doc"), qPrintable(with.err));
        // The output folder is emptied again so the second run can write a.odt afresh.
        fresh("nogsf-out");
        // Without it (an empty file in its place, in a mount namespace of the test's own).
        const std::optional<Outcome> hidden = withMount(QStringLiteral("mount --bind /dev/null '%1'").arg(library), command.arg(HV_BATCH_EXE));
        if (!hidden)
            QFAIL("no mount namespace here to hide libgsf in");
        const Outcome& r = *hidden;
        QVERIFY2(r.status == 1, qPrintable(r.err));
        QVERIFY2(r.err.contains("changed nogsf/a.odt"), qPrintable(r.err));
        // The refusal ends with the command that installs the library.
        QVERIFY2(r.err.contains(QRegularExpression("refused nogsf/b.doc: .*libgsf cannot be loaded .*"
                                                   "sudo apt-get install libgsf-1-114$")),
                 qPrintable(r.err));
        // Only a.odt is written; b.doc left nothing in the output folder.
        QCOMPARE(QDir(root + "/nogsf-out").entryList(QDir::Files | QDir::Hidden), QStringList{"a.odt"});
    }

    // New outputs are written unnamed and linked through /proc; where /proc is missing they take
    // the temporary name and rename, and the link is tried once, not once for every document.
    void newOutputsWithoutProc()
    {
        const QString in = fresh("noproc");
        fresh("noproc-out");
        for (const char* name : {"a.odt", "b.odt", "c.odt"})
            QVERIFY(QFile::copy(base, in + "/" + name));
        const std::optional<Outcome> hidden = withMount(
            "mount -t tmpfs none /proc",
            QStringLiteral("exec strace -f -qq -e trace=linkat -o noproc-trace '%1' -j 1 --subject S -o noproc-out noproc").arg(HV_BATCH_EXE));
        if (!hidden)
            QFAIL("no mount namespace here to hide /proc in");
        const Outcome& r = *hidden;
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(QDir(root + "/noproc-out").entryList(QDir::Files | QDir::Hidden), (QStringList{"a.odt", "b.odt", "c.odt"}));
        const Outcome list = runBatch({"--list", "--json", "noproc-out"});
        QCOMPARE(QJsonDocument::fromJson(list.out.toUtf8()).array().size(), 3);
        QCOMPARE(list.out.count("\"Subject\": \"S\""), 3);
        // One linkat call for three documents.
        QCOMPARE(bytes(root + "/noproc-trace").count("linkat("), 1);
    }

    // Two runs into one folder at once, by either way of storing (linked unnamed, or renamed
    // where /proc is hidden): each output is stored by one run, which tells it changed, and the
    // other is refused it; neither replaces what the other stored.
    void twoRunsIntoOneFolder_data()
    {
        QTest::addColumn<bool>("hideProc");
        QTest::newRow("unnamed, then linked") << false;
        QTest::newRow("temporary name, then renamed") << true;
    }
    void twoRunsIntoOneFolder()
    {
        QFETCH(bool, hideProc);
        const QString in = fresh("race"), out = fresh("race-out");
        const int documents = 200;
        for (int i = 0; i < documents; ++i)
            QVERIFY(QFile::copy(base, in + QStringLiteral("/d%1.odt").arg(i)));
        // Each run writes its standard error to A.log or B.log in root. With -j 2 each, four
        // writers compete for the same names.
        const QString run = QStringLiteral("'%1' -j 2 --title %2 -o race-out race 2>%2.log");
        // Both runs start in the background, and wait returns only when both have ended.
        const QString both = run.arg(HV_BATCH_EXE, "A") + " & " + run.arg(HV_BATCH_EXE, "B") + "; wait";
        const std::optional<Outcome> ran = hideProc ? withMount("mount -t tmpfs none /proc", both) : runIn("sh", {"-c", both});
        if (!ran)
            QFAIL("no mount namespace here to hide /proc in");
        int changed = 0;
        for (const QString title : {"A", "B"}) {
            for (const QString& line : QString::fromUtf8(bytes(root + "/" + title + ".log")).split('\n')) {
                if (!line.contains("] changed "))
                    continue;
                ++changed;
                // The output path lies between " -> " and " (" on a changed line.
                const QString output = line.section(" -> ", 1).section(" (", 0, 0);
                // The output must carry the title of the run that said it changed it, so neither
                // run overwrote the other's file.
                QVERIFY2(readMeta(output).title == title, qPrintable(line));
            }
        }
        // Across both logs, each of the 200 documents is reported changed exactly once.
        QCOMPARE(changed, documents);
        // 200 files and no more: any temporary or hidden leftover would raise the count.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), documents);
    }

    // In place as an ordinary user: a link's document changes and the link stays; a read-only
    // file changes and stays read-only (as sed -i); a file with two names is refused untouched.
    void inPlaceLinksReadOnlyAndHardLinks()
    {
        RUN_CASE_UNPRIVILEGED();
        const QString in = fresh("links");
        QDir().mkpath(in + "/real");
        const QString target = in + "/real/target.odt", link = in + "/link.odt", readOnly = in + "/read-only.odt",
                      hard = in + "/hard.odt", second = in + "/second-name.odt";
        for (const QString& path : {target, readOnly, hard})
            QVERIFY(QFile::copy(base, path));
        // A relative link, resolved from the folder holding link.odt.
        QVERIFY(QFile::link("real/target.odt", link));
        // hard.odt and second-name.odt become two names for one file.
        QVERIFY(::link(QFile::encodeName(hard).constData(), QFile::encodeName(second).constData()) == 0);
        QVERIFY(::chmod(QFile::encodeName(readOnly).constData(), 0444) == 0);
        const Outcome r = runBatch({"-j", "1", "--title", "Changed", "--in-place", link, readOnly, hard});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("refused " + hard + " (package): " + hard + " has 2 names (hard links)"), qPrintable(r.err));
        QVERIFY(QFileInfo(link).isSymLink());
        // symLinkTarget gives the absolute path, so it equals target.
        QCOMPARE(QFileInfo(link).symLinkTarget(), target);
        QCOMPARE(readMeta(target).title, "Changed");
        QCOMPARE(readMeta(readOnly).title, "Changed");
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(readOnly).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0444));
        // The hard-linked file keeps the bytes of base.
        QCOMPARE(bytes(hard), bytes(base));
        QVERIFY(::stat(QFile::encodeName(second).constData(), &info) == 0);
        // Still two names, so no new file replaced either one.
        QCOMPARE(info.st_nlink, nlink_t(2));
        // A backup of a link's document lies beside the document.
        const Outcome again = runBatch({"--subject", "S", "--in-place", "--backup", link});
        QVERIFY2(again.status == 0, qPrintable(again.err));
        QVERIFY(QFileInfo(link).isSymLink());
        // The backup lies beside the target, not the link, and holds the first run's title.
        QCOMPARE(readMeta(target + "~").title, "Changed");
        QCOMPARE(readMeta(target).subject, "S");
        QCOMPARE(filesBelow(in), (QStringList{"hard.odt", "link.odt", "read-only.odt", "real/target.odt",
                                              "real/target.odt~", "second-name.odt"}));
    }

    // A .odt that is no package is damaged for every engine and for --list: never the office's.
    void aTextFileNamedOdtIsDamagedEverywhere()
    {
        const QString in = fresh("fake");
        QFile text(in + "/text.odt");
        QVERIFY(text.open(QIODevice::WriteOnly) && text.write("plain text, not a package\n"));
        text.close();
        const QByteArray original = bytes(in + "/text.odt");
        // Every engine, office included, must refuse this file and leave its bytes alone.
        for (const QString engine : {"auto", "package", "office"}) {
            const Outcome r = runBatch({"--engine", engine, "--title", "T", "--in-place", "fake/text.odt"});
            QCOMPARE(r.status, 1);
            QVERIFY2(r.err.contains("refused fake/text.odt: the document is damaged: it is named odt but is not an ODF package"),
                     qPrintable(r.err));
            QCOMPARE(bytes(in + "/text.odt"), original);
        }
        const Outcome list = runBatch({"--list", "--json", "fake/text.odt"});
        QCOMPARE(list.status, 1);
        const QJsonArray entries = QJsonDocument::fromJson(list.out.toUtf8()).array();
        QCOMPARE(entries.size(), 1);
        // The listing reports it as refused too, with the same reason.
        QCOMPARE(entries[0].toObject()["Status"].toString(), "refused");
        QVERIFY(entries[0].toObject()["Reason"].toString().contains("not an ODF package"));
        QVERIFY2(list.err.contains("refused fake/text.odt"), qPrintable(list.err));
    }

    // Values are taken byte for byte: a byte-order mark stays, a value that is no UTF-8 is a
    // usage error that names its option.
    void valuesAreTakenExactly()
    {
        const QString in = fresh("exact"), out = fresh("exact-out");
        QVERIFY(QFile::copy(base, in + "/a.odt"));
        const QString exe = QStringLiteral(HV_BATCH_EXE);
        // printf emits a single byte with an octal escape, and sh passes it unchanged as part of
        // the argument; that byte alone is not valid UTF-8.
        const Outcome bad = runIn("sh", {"-c", QStringLiteral("exec '%1' --subject \"$(printf 'caf\\351')\" -o exact-out exact").arg(exe)});
        QCOMPARE(bad.status, 2);
        QVERIFY2(bad.err.startsWith("halvorine-batch: The value of --subject is not valid UTF-8."), qPrintable(bad.err));
        // The --title=value form is checked the same way.
        const Outcome badEquals = runIn("sh", {"-c", QStringLiteral("exec '%1' --title=\"$(printf '\\377')\" -o exact-out exact").arg(exe)});
        QCOMPARE(badEquals.status, 2);
        QVERIFY2(badEquals.err.contains("--title"), qPrintable(badEquals.err));
        // Neither rejected run wrote any output.
        QCOMPARE(filesBelow(out), QStringList());
        const Outcome bom = runIn("sh", {"-c", QStringLiteral("exec '%1' --title \"$(printf '\\357\\273\\277Title')\" -o exact-out exact").arg(exe)});
        QVERIFY2(bom.status == 0, qPrintable(bom.err));
        // The three leading bytes become U+FEFF, the first character of the title, rather than
        // being dropped.
        QCOMPARE(readMeta(out + "/a.odt").title, QString(QChar(0xfeff)) + "Title");
    }

#if !HV_WITH_OFFICE
    // Built without the office: a document that needs it fails as where LibreOffice is missing,
    // and the package engine does its part.
    void withoutTheOfficeInTheBuild()
    {
        const QString in = fresh("no-office"), out = fresh("no-office-out");
        QFile letter(in + "/letter.txt");
        QVERIFY(letter.open(QIODevice::WriteOnly) && letter.write("Hello") > 0);
        letter.close();
        QFile::copy(base, in + "/report.odt");
        // letter.txt needs the office and report.odt does not.
        const Outcome r = runBatch({"--title", "x", "-o", "no-office-out", "no-office/letter.txt", "no-office/report.odt"});
        // Status 2 for the missing route, while the package document is still changed.
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains("failed no-office/letter.txt (office): this build has no office route")
                     && r.err.contains("this build of halvorine-batch has no office route") && !r.err.contains("install"),
                 qPrintable(r.err));
        QCOMPARE(filesBelow(out), QStringList{"report.odt"});
    }
#endif

    void argumentsThatAreNotUtf8AreReportedByTheirBytes()
    {
        const Outcome r = runIn("sh", {"-c", QStringLiteral("exec '%1' --list \"$(printf 'caf\\351.odt')\"").arg(HV_BATCH_EXE)});
        QCOMPARE(r.status, 1);
        // A name that is not valid UTF-8 is skipped and shown by its bytes in shell quoting. The
        // listing exits 1.
        QCOMPARE(r.err, "halvorine-batch: [1/1] skipped 'caf'$'\\351''.odt': the name is not valid UTF-8\n");
    }

    void messages_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // No change option given: nothing to do, a usage error with status 2.
        QTest::newRow("nothing to change") << QStringList{"-o", "msgout", "msg"} << 2 << ""
                                           << "halvorine-batch: nothing to change: give --title";
        // The missing path gets .odt in its planned output name, and the dry run reports 1 failed.
        QTest::newRow("missing folder, dry run") << QStringList{"-n", "--subject", "s", "-o", "msgout", "msg/nowhere"} << 1
                                                 << "msg/nowhere\n  Output:   " + root + "/msgout/nowhere.odt\n  FAILED:   not found\n"
                                                    "halvorine-batch: dry run: 0 documents would be changed, 0 refused, 1 failed, 0 skipped; nothing was stored.\n"
                                                 << "";
        QTest::newRow("missing folder") << QStringList{"--subject", "s", "-o", "msgout", "msg/nowhere", "msg/a.odt"} << 1
                                        << "halvorine-batch: changed 1, failed 1"
                                        << "halvorine-batch: [1/2] failed msg/nowhere: not found\n"
                                           "halvorine-batch: [2/2] changed msg/a.odt -> " + root + "/msgout/a.odt (package)\n";
        // " z ,, y" trims spaces and drops the empty entry, giving exactly the two keywords "z"
        // and "y".
        QTest::newRow("one document") << QStringList{"-n", "--keywords", " z ,, y", "-o", "msgout", "msg/a.odt"} << 0
                                      << "msg/a.odt\n  Engine:   package\n  Output:   " + root + "/msgout/a.odt\n  Title:    unchanged\n"
                                         "  Subject:  unchanged\n  Keywords: \"z\", \"y\"\n  Comments: unchanged\n"
                                         "halvorine-batch: dry run: 1 document would be changed, 0 refused, 0 failed, 0 skipped; nothing was stored.\n"
                                      << "";
        // -q silences the summary and the changed lines; failures are still printed.
        QTest::newRow("quiet") << QStringList{"-q", "--subject", "s", "-o", "msgout", "msg/a.odt", "msg/gone.odt"} << 1
                               << ""
                               << "halvorine-batch: [1/2] failed msg/gone.odt: not found\n";
        // In bad, the badly named file is skipped and fine.odt is changed; a skip alone still ends
        // with status 1.
        QTest::newRow("not UTF-8") << QStringList{"--subject", "s", "-o", "msgout", "bad"} << 1
                                   << "halvorine-batch: changed 1, failed 0, skipped 1"
                                   << "halvorine-batch: [1/2] skipped 'bad/caf'$'\\351''.odt': the name is not valid UTF-8\n";
        // The package engine refuses the plain-text .odt without changing anything.
        QTest::newRow("package only") << QStringList{"--engine", "package", "--subject", "s", "-o", "msgout", "msg/text.odt"} << 1
                                      << "halvorine-batch: changed 0, failed 0, refused 1"
                                      << "halvorine-batch: [1/1] refused msg/text.odt: ";
    }
    void messages()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // Every row starts from freshly made msg, bad and msgout folders.
        QDir(dir.filePath("msg")).removeRecursively();
        QDir(dir.filePath("bad")).removeRecursively();
        QDir().mkpath(dir.filePath("msg"));
        QDir(dir.filePath("msgout")).removeRecursively();
        QDir().mkpath(dir.filePath("msgout"));
        QDir().mkpath(dir.filePath("bad"));
        QFile::copy(base, dir.filePath("msg/a.odt"));
        QFile::copy(base, dir.filePath("bad/fine.odt"));
        QFile text(dir.filePath("msg/text.odt"));
        QVERIFY(text.open(QIODevice::WriteOnly) && text.write("plain text, not a package"));
        text.close();
        // The name is built from bytes and made with ::open, because a name that is not valid
        // UTF-8 cannot pass through QString and QFile.
        const QByteArray badName = QFile::encodeName(dir.filePath("bad")) + "/caf\xe9.odt";
        ::close(::open(badName.constData(), O_CREAT | O_WRONLY, 0644));
        const Outcome r = runBatch(args);
        ::unlink(badName.constData());
        QCOMPARE(r.status, status);
        // Expected texts are prefixes; an empty one requires the stream to be empty.
        QVERIFY2(out.isEmpty() ? r.out.isEmpty() : r.out.startsWith(out), qPrintable(r.out));
        QVERIFY2(err.isEmpty() ? r.err.isEmpty() : r.err.startsWith(err), qPrintable(r.err));
        // Every line on standard error starts with the program's name.
        for (const QString& line : r.err.split('\n', Qt::SkipEmptyParts))
            QVERIFY2(line.startsWith("halvorine-batch: "), qPrintable(line));
        // Without --verbose, no line may mention statement numbers.
        QVERIFY2(!r.err.contains("statement"), "statement numbers only with --verbose");
    }
};

// A QCoreApplication main, with no GUI. The moc include below is needed because the Q_OBJECT class
// is defined in this .cpp file.
QTEST_GUILESS_MAIN(BatchCliTest)
#include "test_batch_cli.moc"
