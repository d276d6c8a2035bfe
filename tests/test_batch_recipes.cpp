// The README's cluster recipes run as written, on an archive with the same names in different
// folders: GNU parallel, a Kubernetes Indexed Job (its YAML read and its command run for every
// index) and a Slurm job array on a one-node cluster started here. Each must leave what one run
// leaves, and --summary over its reports must say what it says over one run's report.
#include "OfficeFixtures.h"
#include "Packages.h"

#include "batch/Csv.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {

struct Outcome {
    int status = -1;
    QString out, err;
};

QString programFolder() { return QFileInfo(QStringLiteral(HV_BATCH_EXE)).path(); }

Outcome run(const QString& program, const QStringList& args, const QString& folder, const QStringList& environment = {})
{
    QProcess p;
    p.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", programFolder() + ":" + env.value("PATH"));
    for (const QString& pair : environment)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.closeWriteChannel();
    if (!p.waitForFinished(600000))
        qFatal("%s did not end", qPrintable(program));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QString text(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeText(const QString& path, const QString& content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content.toUtf8()) == content.toUtf8().size());
}

// What the documents below folder hold, by their path there.
QMap<QString, QJsonObject> documentsBelow(const QString& folder)
{
    QMap<QString, QJsonObject> found;
    const Outcome r = run(HV_BATCH_EXE, {"--list", "--json", folder}, folder);
    for (const QJsonValue& v : QJsonDocument::fromJson(r.out.toUtf8()).array()) {
        QJsonObject o = v.toObject();
        found.insert(o.take("SourceFile").toString().mid(folder.size() + 1), o);
    }
    return found;
}

// The summary of reports without what depends on their number, the archive's place made SRV.
QJsonObject summaryOf(const QStringList& reports, const QString& srv)
{
    const Outcome r = run(HV_BATCH_EXE, QStringList{"--summary", "--json"} + reports, srv);
    QJsonObject o = QJsonDocument::fromJson(QString(r.out).replace(srv, "SRV").toUtf8()).object();
    o.remove("records");
    o.remove("reports");
    o.insert("status", r.status);
    return o;
}

// The lines of the README's block that starts with first, up to the one that holds last, as one
// command line.
QString readmeCommand(const QString& first, const QString& last)
{
    const QStringList lines = text(HV_SOURCE_DIR "/README.md").split('\n');
    const qsizetype from = lines.indexOf(QRegularExpression("^" + QRegularExpression::escape(first) + ".*"));
    QString command;
    for (qsizetype i = from; i >= 0 && i < lines.size(); ++i) {
        command += lines[i].endsWith('\\') ? lines[i].chopped(1) : lines[i];
        if (lines[i].contains(last))
            return command.simplified();
    }
    return {};
}

} // namespace

class BatchRecipesTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString elsewhere; // the working folder of every recipe: none of theirs
    QJsonObject oneSummary;
    QMap<QString, QJsonObject> oneDocuments;

    // A /srv of its own: the archive (the same names in four folders), out/, reports/, and
    // props.csv as the README makes it, each title edited to tell the documents apart, plus a
    // row of a document that is gone.
    QString srv(const QString& name)
    {
        const QString root = dir.filePath(name);
        for (int f = 1; f <= 4; ++f)
            for (int d = 1; d <= 5; ++d) {
                QDir().mkpath(QStringLiteral("%1/archive/f%2").arg(root).arg(f));
                makePackage(QStringLiteral("%1/archive/f%2/doc%3.odt").arg(root).arg(f).arg(d),
                            {"Old", "Subject", "Comments", {"a", "b"}});
            }
        QDir().mkpath(root + "/out");
        QDir().mkpath(root + "/reports");
        const Outcome listing = run(HV_BATCH_EXE, {"--list", "--csv", root + "/archive"}, elsewhere);
        batch::csv::Table table = batch::csv::parse(listing.out.toUtf8());
        QString csv = batch::csv::record(table.header);
        for (QStringList row : std::as_const(table.rows)) {
            row[1] = "Title of " + row[0].mid(root.size() + 1);
            csv += batch::csv::record(row);
        }
        csv += batch::csv::record({root + "/archive/f9/gone.odt", "Gone", "", "", ""});
        writeText(root + "/props.csv", csv);
        return root;
    }

    // What the recipe left must be what one run left.
    void compareWithOneRun(const QString& root)
    {
        QCOMPARE(documentsBelow(root + "/out"), oneDocuments);
        QStringList reports;
        for (const QString& name : QDir(root + "/reports").entryList({"shard-*.jsonl"}))
            reports << root + "/reports/" + name;
        QVERIFY(reports.size() > 1);
        QCOMPARE(summaryOf(reports, root), oneSummary);
    }

private slots:
    void initTestCase()
    {
        elsewhere = dir.filePath("home");
        QDir().mkpath(elsewhere);
        const QString one = srv("one");
        const Outcome r = run(HV_BATCH_EXE, {"--from-csv", one + "/props.csv", "-o", one + "/out", "--base", one + "/archive",
                                             "--report", one + "/reports/one.jsonl"}, elsewhere);
        QCOMPARE(r.status, 1);
        oneDocuments = documentsBelow(one + "/out");
        QCOMPARE(oneDocuments.size(), 20);
        QCOMPARE(oneDocuments.value("f3/doc2.odt").value("Title").toString(), "Title of archive/f3/doc2.odt");
        oneSummary = summaryOf({one + "/reports/one.jsonl"}, one);
        QCOMPARE(oneSummary.value("changed").toInt(), 20);
        QCOMPARE(oneSummary.value("failed").toInt(), 1);
        QCOMPARE(oneSummary.value("status").toInt(), 1);
    }

    void gnuParallel()
    {
        if (QStandardPaths::findExecutable("parallel").isEmpty())
            QFAIL("GNU parallel is not installed (scripts/setup.sh installs it)");
        QString command = readmeCommand("parallel ", ":::");
        QVERIFY2(command.contains("--sshlogin m1,m2,m3,m4 "), qPrintable(command));
        // The machines are this one.
        command.replace("--sshlogin m1,m2,m3,m4 ", "");
        const QString root = srv("parallel");
        command.replace("/srv", root);
        const Outcome r = run("sh", {"-c", command}, elsewhere);
        QVERIFY2(r.status == 1, qPrintable(r.err)); // the shard with the gone document
        compareWithOneRun(root);
    }

    void kubernetesJob()
    {
        const QString yamlPath = HV_SOURCE_DIR "/packaging/cluster/halvorine-archive-job.yaml";
        const QString readme = text(HV_SOURCE_DIR "/README.md");
        QVERIFY2(readme.contains(text(yamlPath)), "the README shows the Job as packaging/cluster has it");
        QVERIFY(readme.contains("ReadWriteMany"));
        const Outcome parsed = run("python3", {"-c", "import json, sys, yaml; print(json.dumps(yaml.safe_load(open(sys.argv[1]))))",
                                               yamlPath}, elsewhere);
        if (parsed.status != 0 && parsed.err.contains("No module named 'yaml'"))
            QFAIL("Python's yaml module is not installed (python3-yaml)");
        QVERIFY2(parsed.status == 0, qPrintable(parsed.err));
        const QJsonObject job = QJsonDocument::fromJson(parsed.out.toUtf8()).object();
        const QJsonObject spec = job["spec"].toObject();
        QCOMPARE(job["kind"].toString(), "Job");
        QCOMPARE(spec["completionMode"].toString(), "Indexed");
        QVERIFY(spec["backoffLimit"].toInt() > 0);
        const QJsonObject pod = spec["template"].toObject()["spec"].toObject();
        QCOMPARE(pod["restartPolicy"].toString(), "Never");
        const QJsonObject container = pod["containers"].toArray()[0].toObject();
        QCOMPARE(container["image"].toString().section(':', -1), HV_VERSION);

        // The pod failure policy: the action of the first rule that matches, as the Job
        // controller takes it; no match counts the failure and retries.
        const auto action = [&](int exitCode, const QString& condition) {
            for (const QJsonValue& v : spec["podFailurePolicy"].toObject()["rules"].toArray()) {
                const QJsonObject rule = v.toObject();
                if (rule.contains("onExitCodes")) {
                    const QJsonObject codes = rule["onExitCodes"].toObject();
                    if (codes.contains("containerName") && codes["containerName"] != container["name"])
                        continue;
                    const bool in = codes["values"].toArray().contains(exitCode);
                    if (exitCode != 0 && in == (codes["operator"].toString() == "In"))
                        return rule["action"].toString();
                }
                for (const QJsonValue& c : rule["onPodConditions"].toArray())
                    if (c.toObject()["type"].toString() == condition)
                        return rule["action"].toString();
            }
            return QStringLiteral("Count");
        };
        QVERIFY2(QStringList({"FailIndex", "FailJob"}).contains(action(1, {})), "documents failed: not retried");
        QCOMPARE(action(137, {}), "Count"); // killed: retried
        QCOMPARE(action(143, {}), "Count");
        QCOMPARE(action(0, "DisruptionTarget"), "Ignore");
        if (action(1, {}) == "FailIndex")
            QVERIFY(spec["backoffLimitPerIndex"].toInt() > 0);

        // The image: Debian 12 with the package of this version.
        const QString containerfile = text(HV_SOURCE_DIR "/packaging/cluster/Containerfile");
        QVERIFY(containerfile.contains(QRegularExpression("^FROM \\S*debian:12\\s", QRegularExpression::MultilineOption)));
        QVERIFY(containerfile.contains("ARG VERSION=" HV_VERSION "\n"));
        QVERIFY(containerfile.contains("apt-get install -y --no-install-recommends /tmp/halvorine-batch_${VERSION}_*.deb"));
        QVERIFY(readme.contains("registry.example.com/halvorine:" HV_VERSION " ."));

        // Every completion index runs the Job's command.
        const QString root = srv("kubernetes");
        QStringList command;
        for (const QJsonValue& v : container["command"].toArray())
            command << v.toString().replace("/srv", root);
        int failedIndexes = 0;
        for (int index = 0; index < spec["completions"].toInt(); ++index) {
            const Outcome r = run(command[0], command.mid(1), elsewhere, {QStringLiteral("JOB_COMPLETION_INDEX=%1").arg(index)});
            QVERIFY2(r.status == 0 || r.status == 1, qPrintable(r.err));
            failedIndexes += r.status;
        }
        QCOMPARE(failedIndexes, 1);
        compareWithOneRun(root);
    }

    void slurmArray()
    {
        for (const char* program : {"sbatch", "sinfo", "slurmctld", "slurmd", "munged"})
            if (QStandardPaths::findExecutable(program).isEmpty() && QStandardPaths::findExecutable(program, {"/usr/sbin", "/sbin"}).isEmpty())
                QFAIL(qPrintable(QStringLiteral("Slurm cannot run here: %1 is not installed (scripts/setup.sh installs "
                                                "slurm-wlm and munge)").arg(program)));
        const QString script = HV_SOURCE_DIR "/packaging/cluster/halvorine-archive.sbatch";
        QVERIFY2(text(HV_SOURCE_DIR "/README.md").contains(text(script)), "the README shows the script as packaging/cluster has it");
        QVERIFY(text(script).startsWith("#!/bin/sh\n"));
        QVERIFY(text(script).contains("\n#SBATCH --array="));

        const QString cluster = dir.filePath("slurm");
        QDir().mkpath(cluster);
        const QString helper = HV_SOURCE_DIR "/tests/support/slurm-one-node.sh";
        const Outcome started = run("sh", {helper, "start", cluster}, elsewhere, {"PATH=/usr/sbin:/sbin:" + qEnvironmentVariable("PATH")});
        // Stopped however the test ends.
        const auto stop = qScopeGuard([&] { run("sh", {helper, "stop", cluster}, elsewhere); });
        // Its daemons run as root, as the tests do in CI.
        QVERIFY2(started.status == 0, qPrintable(QStringLiteral("a one-node Slurm cannot be started here%1: %2")
                                                     .arg(::geteuid() == 0 ? QString() : QStringLiteral(" (it needs root)"), started.err)));

        const QString root = srv("slurm");
        writeText(root + "/job.sbatch", text(script).replace("/srv", root));
        // Four tasks of one processor each, on this node.
        const Outcome r = run("sbatch", {"--wait", "--array=1-4", "--cpus-per-task=1", root + "/job.sbatch"}, elsewhere,
                              {"SLURM_CONF=" + cluster + "/slurm.conf"});
        QVERIFY2(r.out.startsWith("Submitted batch job"), qPrintable(r.out + r.err));
        QVERIFY2(r.status != 0, "the task with the gone document ends with 1, and so does the array");
        QCOMPARE(QDir(root + "/reports").entryList({"shard-*.jsonl"}).size(), 4);
        QCOMPARE(QDir(root + "/reports").entryList({"slurm-*.log"}).size(), 4);
        compareWithOneRun(root);
    }
};

QTEST_GUILESS_MAIN(BatchRecipesTest)
#include "test_batch_recipes.moc"
