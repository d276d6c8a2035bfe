// The batch command's logic without an office: the command line, the list it collects, the
// outputs it plans, and the parallel run on recording offices.
#include "FakeOffice.h"
#include "FolderTree.h"

#include "batch/Batch.h"
#include "batch/BatchOptions.h"
#include "batch/Console.h"

#include <QScopeGuard>
#include <QtTest>
#include <mutex>

using namespace batch;

namespace {

ParsedArguments parse(const QStringList& args) { return parseArguments(QStringList{"halvorine-batch"} + args, 4); }

// A recording office that hands what it stored to the test when its worker ends with it.
struct PoolOffice : FakeOffice {
    std::function<void(const PoolOffice&)> ended;
    ~PoolOffice() override { ended(*this); }
};

} // namespace

class BatchTest : public QObject {
    Q_OBJECT

private slots:
    void everyOptionIsRead()
    {
        const ParsedArguments p = parse({"--title", "", "--subject", "-dash", "--keywords=a, b", "--comments",
                                         "one\ntwo", "-o", "out", "--extension", "ott", "-j", "3", "-n", "x.odt",
                                         "folder"});
        QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
        const Options& o = p.options;
        QCOMPARE(o.title, std::optional<QString>(""));
        QCOMPARE(o.subject, std::optional<QString>("-dash"));
        QCOMPARE(o.keywords, std::optional<QString>("a, b"));
        QCOMPARE(o.comments, std::optional<QString>("one\ntwo"));
        QCOMPARE(o.output, "out");
        QCOMPARE(o.extension, "ott");
        QCOMPARE(o.jobs, 3);
        QVERIFY(o.dryRun && !o.titleFromFileName && !o.help && !o.version);
        QCOMPARE(o.paths, (QStringList{"x.odt", "folder"}));

        // What is not given is not changed; the jobs default to the caller's.
        const Options plain = parse({"--title-from-filename", "--output", "out", "x.odt"}).options;
        QVERIFY(plain.titleFromFileName && !plain.title && !plain.subject && !plain.keywords && !plain.comments);
        QCOMPARE(plain.jobs, 4);
        QVERIFY(parse({"--help"}).options.help && parse({"--version"}).options.version);
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("both titles") << QStringList{"--title", "t", "--title-from-filename", "-o", "o", "x"}
                                     << "--title and --title-from-filename";
        QTest::newRow("no output") << QStringList{"x.odt"} << "--output DIR is required";
        QTest::newRow("no paths") << QStringList{"-o", "o"} << "No documents or folders";
        QTest::newRow("jobs zero") << QStringList{"-j", "0", "-o", "o", "x"} << "--jobs takes a whole number";
        QTest::newRow("jobs word") << QStringList{"--jobs", "many", "-o", "o", "x"} << "--jobs takes a whole number";
        QTest::newRow("empty extension") << QStringList{"--extension=", "-o", "o", "x"} << "--extension takes";
        QTest::newRow("unknown option") << QStringList{"--colour", "-o", "o", "x"} << "Unknown option 'colour'";
        QTest::newRow("missing value") << QStringList{"x", "-o", "o", "--subject"} << "Missing value after '--subject'";
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const QString error = parse(args).error;
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    void theOptionsBecomeTheRunsChoices()
    {
        Options o;
        o.title = "T";
        o.keywords = "";
        RunChoices expected;
        expected.title = {TitleChoice::Text, "T"};
        expected.keywords = "";
        expected.outputFolder = "/out";
        QVERIFY(choicesFrom(o, "/out") == expected);
        o.title.reset();
        o.titleFromFileName = true;
        o.subject = "S";
        o.comments = "C";
        expected.title = {TitleChoice::FileName, {}};
        expected.subject = "S";
        expected.comments = "C";
        QVERIFY(choicesFrom(o, "/out") == expected);
    }

    void foldersAddTheirTreesLikeADrop()
    {
        FolderTree tree({"in/b.odt", "in/a.ott", "in/notes.txt", "in/~temp.odt", "in/.hidden.odt", "in/sub/c.ODT",
                         "loose.doc"});
        QFile::setPermissions(tree.path("in/.hidden.odt"), QFile::ReadOwner | QFile::WriteOwner);
        const QString before = QDir::currentPath();
        const auto restore = qScopeGuard([&] { QDir::setCurrent(before); });
        QVERIFY(QDir::setCurrent(tree.root()));
        Options o;
        o.paths = QStringList{"in", "loose.doc", "missing.odt"};
        QStringList failures;
        const auto collect = [&] {
            return collectSources(o, [&](const QString&, const QString& d, int) { failures << d; });
        };
        const QStringList all = collect();
        // Every file of the tree as the folder add lists it, then the files given, as given.
        QCOMPARE(all.mid(all.size() - 2), (QStringList{tree.path("loose.doc"), tree.path("missing.odt")}));
        QCOMPARE(QSet<QString>(all.begin(), all.end() - 2),
                 (QSet<QString>{tree.path("in/b.odt"), tree.path("in/a.ott"), tree.path("in/notes.txt"),
                                tree.path("in/sub/c.ODT")}));
        QVERIFY(all.indexOf(tree.path("in/sub/c.ODT")) == all.size() - 3);
        o.extension = "odt";
        QCOMPARE(collect(), (QStringList{tree.path("in/b.odt"), tree.path("in/sub/c.ODT"), tree.path("loose.doc"),
                                         tree.path("missing.odt")}));
        QCOMPARE(failures, QStringList());
    }

    void outputsArePlannedInListOrder()
    {
        FolderTree tree({"a/report.odt", "b/report.odt", "a/plan.ott", "a/plan.odt", "out/", "a/self.odt"});
        const QString out = tree.path("out");
        const QStringList sources{tree.path("a/report.odt"), tree.path("b/report.odt"), tree.path("a/plan.ott"),
                                  tree.path("a/plan.odt"), tree.path("a/report.odt")};
        const std::vector<Planned> plan = planOutputs(sources, out + "/");
        QStringList outputs, refusals;
        for (const Planned& p : plan) {
            outputs << p.output;
            refusals << p.refusal.section(':', 1).trimmed().section(' ', 0, 3);
        }
        QCOMPARE(outputs, (QStringList{out + "/report.odt", out + "/report.odt", out + "/plan.odt",
                                       out + "/plan.odt", out + "/report.odt"}));
        QCOMPARE(refusals, (QStringList{"", "an earlier document of", "", "an earlier document of",
                                        "it is listed more"}));

        // Into the sources' own folder: over itself is fine, over another listed source is not,
        // and a source listed twice would be worked on twice at once.
        const std::vector<Planned> inPlace =
            planOutputs({tree.path("a/self.odt"), tree.path("a/plan.ott"), tree.path("a/plan.odt"), tree.path("a/self.odt")},
                        tree.path("a"));
        QVERIFY(inPlace[0].refusal.isEmpty() && inPlace[2].refusal.isEmpty());
        QVERIFY2(inPlace[1].refusal.contains("is another document of this list"), qPrintable(inPlace[1].refusal));
        QVERIFY(inPlace[3].refusal.contains("listed more than once"));
    }

    void theRunDoesNotDependOnTheJobs()
    {
        FolderTree tree({"in/", "out/"});
        QStringList sources;
        for (int i = 0; i < 9; ++i)
            sources << tree.path(QStringLiteral("in/doc%1.odt").arg(i));
        sources << tree.path("in/missing.odt") << tree.path("in/doc3.ott");
        const std::vector<Planned> plan = planOutputs(sources, tree.path("out"));
        Options o;
        o.titleFromFileName = true;
        o.subject = "S";
        const RunChoices choices = choicesFrom(o, tree.path("out"));

        struct Outcome {
            QStringList results;
            QMap<QString, office::DocumentInfo> stored;
            QStringList loads;
            int told = 0, offices = 0;
        };
        auto run = [&](int jobs) {
            Outcome outcome;
            std::mutex mutex;
            const OfficeMaker make = [&](int) {
                auto office = std::make_unique<PoolOffice>();
                for (const QString& s : sources.mid(0, 9))
                    office->files.insert(office::fileUrl(s), {"old", "old", {"k1", "k2"}, "old"});
                office->ended = [&](const PoolOffice& o) {
                    const std::lock_guard lock(mutex);
                    ++outcome.offices;
                    for (auto it = o.files.begin(); it != o.files.end(); ++it)
                        if (it.key().contains("/out/"))
                            outcome.stored.insert(it.key(), it.value());
                    for (const QString& call : o.calls)
                        if (call.startsWith("load "))
                            outcome.loads << call;
                };
                return office;
            };
            const std::atomic<bool> stop{false};
            for (const Result& r : runDocuments(plan, choices, jobs, make, [&](const Result&) { ++outcome.told; }, stop))
                outcome.results << QStringLiteral("%1 %2 %3").arg(r.source, r.output).arg(r.changed());
            outcome.loads.sort();
            return outcome;
        };
        const Outcome one = run(1);
        const Outcome three = run(3);
        QCOMPARE(one.offices, 1);
        QCOMPARE(three.offices, 3);
        // Each document is worked on once; the refused one never.
        QCOMPARE(three.told, 10);
        QCOMPARE(three.loads, one.loads);
        QCOMPARE(one.loads.size(), 10);
        QCOMPARE(three.results, one.results);
        QCOMPARE(three.stored.keys(), one.stored.keys());
        QCOMPARE(one.stored.size(), 9);
        for (const office::DocumentInfo& info : three.stored) {
            QVERIFY(info.title.startsWith("doc"));
            QCOMPARE(info.subject, "S");
            QCOMPARE(info.keywords, (QStringList{"k1", "k2"}));
        }
        QVERIFY(one.results[9].endsWith(" 0") && one.results[10].endsWith(" 0"));
    }

    void aStoppedRunStartsNothingMore()
    {
        const std::vector<Planned> plan{{"/in/a.odt", "/out/a.odt", {}}, {"/in/b.odt", "/out/b.odt", {}}};
        const std::atomic<bool> stop{true};
        const auto results = runDocuments(plan, choicesFrom({}, "/out"), 2,
                                          [](int) { return std::make_unique<FakeOffice>(); }, {}, stop);
        QVERIFY(!results[0].started && !results[1].started);
    }

    void reportsNameEachReasonOnce()
    {
        Result r{"/in/x.odt", "/out/x.odt", {{"Cannot load", 144}, {"No document", 150}, {"No document", 232}}};
        r.started = true;
        QCOMPARE(resultText(r, 2, 5), QStringLiteral("[2/5] FAILED /in/x.odt\n    Cannot load (statement 144)\n"
                                                     "    No document (statements 150, 232)\n"));
        r.failures.clear();
        QCOMPARE(resultText(r, 3, 5), QStringLiteral("[3/5] changed /in/x.odt -> /out/x.odt\n"));
        QCOMPARE(summaryText(8, 2, 0, 4.0), QStringLiteral("Changed 8, failed 2, in 4.0 s (2.5 documents per second).\n"));
        const QString bar = progressBar(5, 20, 60, "/a/very/long/name/of/a/document.odt");
        QCOMPARE(bar.size(), 59);
        QVERIFY(bar.startsWith("[#####...............] 5/20 ") && bar.endsWith("document.odt"));
    }

    void aDryRunSaysWhatEachPropertyBecomes()
    {
        Options o;
        o.titleFromFileName = true;
        o.subject = "text";
        const QString text = dryRunText({{"/in/a b.ott", "/out/a b.odt", {}}, {"/in2/a b.odt", "/out/a b.odt", "no"}}, o);
        QCOMPARE(text, QStringLiteral("/in/a b.ott\n  Output:   /out/a b.odt\n  Title:    \"a b.ott\" (file name)\n"
                                      "  Subject:  \"text\"\n  Keywords: unchanged\n  Comments: unchanged\n"
                                      "/in2/a b.odt\n  Output:   /out/a b.odt\n  REFUSED:  no\n"
                                      "Dry run: 1 documents would be changed, 1 refused; nothing was loaded or stored.\n"));
    }
};

QTEST_GUILESS_MAIN(BatchTest)
#include "test_batch.moc"
