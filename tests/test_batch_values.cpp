// Values made per document: keywords added and removed, templates of the file's name and the
// document's current values, properties filled only where empty; and the real program on every
// format of the package engine (no office starts).
#include "Packages.h"
#include "batch/BatchOptions.h"
#include "batch/Templates.h"
#include "batch/Values.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace batch;

namespace {

const package::Properties Current{"Old title", "", {"alpha", " beta ", "gamma"}, "Old comment"};

Options parsed(const QStringList& arguments)
{
    const ParsedArguments p = parseArguments(QStringList{"halvorine-batch"} + arguments, 1);
    if (!p.error.isEmpty())
        qWarning("%s", qPrintable(p.error));
    return p.options;
}

struct Outcome {
    int status = -1;
    QString out, err;
};

Outcome runBatch(const QStringList& arguments, const QString& folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral(HV_BATCH_EXE), arguments);
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TestBatchValues : public QObject {
    Q_OBJECT

private slots:
    void keywordEdits_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("keywords");
        QTest::newRow("add new ones, order kept") << QStringList{"--add-keywords", "delta, alpha,epsilon"}
                                                  << QStringList{"alpha", " beta ", "gamma", "delta", "epsilon"};
        QTest::newRow("add compares trimmed") << QStringList{"--add-keywords", "beta"} << QStringList{"alpha", " beta ", "gamma"};
        QTest::newRow("remove exact matches") << QStringList{"--remove-keywords", "beta,Gamma,alp"}
                                              << QStringList{"alpha", "gamma"};
        QTest::newRow("add and remove") << QStringList{"--add-keywords", "z", "--remove-keywords", "alpha, gamma"}
                                        << QStringList{" beta ", "z"};
        QTest::newRow("add from a template") << QStringList{"--add-keywords", "{stem}"}
                                             << QStringList{"alpha", " beta ", "gamma", "report"};
    }

    void keywordEdits()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, keywords);
        const Options o = parsed(arguments + QStringList{"-o", "out", "x"});
        QVERIFY(needsCurrentValues(o));
        QCOMPARE(ValueSheet().changes(o, -1, "in/report.docx", &Current).keywords, std::optional(keywords));
    }

    void templates_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expanded"); // empty: a usage error naming the value's fault
        QTest::addColumn<QString>("error");
        QTest::newRow("file fields") << "{name}|{stem}|{ext}|{parent}" << "q3.report.ods|q3.report|ods|2024" << "";
        QTest::newRow("document fields") << "{title}/{subject}/{keywords}/{comments}"
                                         << "Old title//alpha,  beta , gamma/Old comment" << "";
        QTest::newRow("literal braces") << "{{stem}} }}{{ {stem}" << "{stem} }{ q3.report" << "";
        QTest::newRow("unknown field") << "{author}" << "" << "unknown field {author}";
        QTest::newRow("brace closing nothing") << "a}b" << "" << "closes no field";
        QTest::newRow("brace opening nothing") << "a{b" << "" << "opens no field";
    }

    void templates()
    {
        QFETCH(QString, value);
        QFETCH(QString, expanded);
        QFETCH(QString, error);
        const ParsedArguments p = parseArguments({"halvorine-batch", "--comments", value, "-o", "out", "x"}, 1);
        if (!error.isEmpty()) {
            QVERIFY2(p.error.startsWith("--comments: ") && p.error.contains(error), qPrintable(p.error));
            return;
        }
        QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
        QCOMPARE(needsCurrentValues(p.options), value.contains("{title}"));
        QCOMPARE(ValueSheet().changes(p.options, -1, "/data/2024/q3.report.ods", &Current).description, std::optional(expanded));
        // A file name without a dot has no extension; the title from the file name keeps it.
        QCOMPARE(expandTemplate("{stem}.{ext}", "notes", nullptr), QString("notes."));
        const Options fromName = parsed({"--title-from-filename", "-o", "out", "x"});
        QCOMPARE(ValueSheet().changes(fromName, -1, "a/q3.report.ods").title, std::optional<QString>("q3.report.ods"));
    }

    // The file fields at their edges: only a dot inside the name starts its extension (a hidden
    // file's leading dot does not), the last one does; a file in the root folder has no parent.
    void templateNameEdges_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expanded"); // of "{name}|{stem}|{ext}|{parent}"
        QTest::newRow("hidden, no extension") << "/d/.profile" << ".profile|.profile||d";
        QTest::newRow("hidden, an extension") << "/d/.hidden.odt" << ".hidden.odt|.hidden|odt|d";
        QTest::newRow("two dots") << "/d/a.b.c" << "a.b.c|a.b|c|d";
        QTest::newRow("a dot at the end") << "/d/end." << "end.|end||d";
        QTest::newRow("in the root") << "/top.odt" << "top.odt|top|odt|";
        QTest::newRow("no folder") << "top.odt" << "top.odt|top|odt|";
        QTest::newRow("a dot in the folder") << "/x.y/notes" << "notes|notes||x.y";
    }
    void templateNameEdges()
    {
        QFETCH(QString, path);
        QFETCH(QString, expanded);
        QCOMPARE(expandTemplate("{name}|{stem}|{ext}|{parent}", path, nullptr), expanded);
    }

    // Every document field needs the document's values, no file field does; {keywords} in a
    // keyword template gives each of the document's keywords whole.
    void templateDocumentFields()
    {
        for (const QString field : {"{title}", "{subject}", "{keywords}", "{comments}"})
            QVERIFY2(usesCurrentValues("x " + field), qPrintable(field));
        for (const QString field : {"{name}", "{stem}", "{ext}", "{parent}", "{{title}}"})
            QVERIFY2(!usesCurrentValues("x " + field), qPrintable(field));
        const package::Properties current{"", "", {"a, b", " c ", "d"}, ""};
        QCOMPARE(expandKeywordTemplate("{keywords}, new", "/x/doc.odt", &current), (QStringList{"a, b", "c", "d", "new"}));
        QCOMPARE(expandKeywordTemplate("pre{keywords}post", "/x/doc.odt", &current), (QStringList{"prea, b", "c", "dpost"}));
    }

    void cellsStayLiteral()
    {
        const ValueSheet sheet("SourceFile,Title\nx.odt,{stem} {{as written}}\n");
        const Options o = parsed({"--title", "{stem}", "--subject", "{stem}", "-o", "out", "x"});
        const package::Changes c = sheet.changes(o, 0, "x.odt");
        QCOMPARE(c.title, std::optional<QString>("{stem} {{as written}}"));
        QCOMPARE(c.subject, std::optional<QString>("x"));
    }

    // One rule for what a document can store, on every route.
    void valuesADocumentCannotStore_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("stored");
        QTest::newRow("tab and line ends") << QStringLiteral("a\tb\r\nc") << true;
        QTest::newRow("a pair of surrogates") << QString::fromUtf16(u"\U0001F600") << true;
        QTest::newRow("a control character") << QStringLiteral("a\x01") << false;
        QTest::newRow("U+FFFE") << QString(QChar(0xfffe)) << false;
        QTest::newRow("a lone surrogate") << QString(QChar(0xd800)) + "x" << false;
    }
    void valuesADocumentCannotStore()
    {
        QFETCH(QString, value);
        QFETCH(bool, stored);
        Options o;
        o.comments = value;
        QCOMPARE(storableText(value), stored);
        if (stored) {
            QCOMPARE(ValueSheet().changes(o, -1, "x.odt").description, std::optional(value));
        } else {
            try {
                ValueSheet().changes(o, -1, "x.odt");
                QFAIL("the value was taken");
            } catch (const Failure& e) {
                QCOMPARE(QString::fromUtf8(e.what()), "the Comments holds a control character, which a document cannot store");
            }
        }
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("keywords with add") << QStringList{"--keywords", "a", "--add-keywords", "b"} << "not together";
        QTest::newRow("keywords with remove") << QStringList{"--keywords", "a", "--remove-keywords", "b"} << "not together";
        QTest::newRow("only-empty alone") << QStringList{"--only-empty"} << "nothing to change";
        QTest::newRow("unknown field in keywords") << QStringList{"--add-keywords", "{foo}"} << "--add-keywords: unknown field {foo}";
    }

    void usage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const ParsedArguments p = parseArguments(QStringList{"halvorine-batch"} + arguments + QStringList{"-o", "out", "x"}, 1);
        QVERIFY2(p.error.contains(error), qPrintable(p.error));
    }

    void onlyEmpty_data()
    {
        QTest::addColumn<package::Properties>("current");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("changed");
        const QStringList every{"--title", "T", "--subject", "S", "--keywords", "k", "--comments", "C"};
        QTest::newRow("every property given") << Current << every << QStringList{"Title", "Keywords", "Comments"}
                                              << QStringList{"Subject"};
        QTest::newRow("only the empty one given") << Current << QStringList{"--subject", "S"} << QStringList{} << QStringList{"Subject"};
        QTest::newRow("added keywords kept") << Current << QStringList{"--add-keywords", "new"} << QStringList{"Keywords"}
                                             << QStringList{};
        // As some documents hold their blank fields.
        QTest::newRow("white space is empty") << package::Properties{" ", "\t\n", {" "}, "  "} << every << QStringList{}
                                              << QStringList{"Title", "Subject", "Keywords", "Comments"};
        QTest::newRow("a space around a value is not") << package::Properties{" _ ", "", {" ", "k"}, ""} << every
                                                       << QStringList{"Title", "Keywords"} << QStringList{"Subject", "Comments"};
    }

    void onlyEmpty()
    {
        QFETCH(package::Properties, current);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, changed);
        const Options o = parsed(arguments + QStringList{"--only-empty", "-o", "out", "x"});
        QStringList gotKept;
        const package::Changes c = ValueSheet().changes(o, -1, "x.odt", &current, &gotKept);
        QCOMPARE(gotKept, kept);
        QStringList gotChanged;
        if (c.title)
            gotChanged << "Title";
        if (c.subject)
            gotChanged << "Subject";
        if (c.keywords)
            gotChanged << "Keywords";
        if (c.description)
            gotChanged << "Comments";
        QCOMPARE(gotChanged, changed);
    }

    // The real program: every format chosen by --extension, each kept in its format, listed and
    // changed by the package engine; the dry run shows each document's own values.
    void everyFormat()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString in = dir.filePath("in"), out = dir.filePath("out");
        QVERIFY(QDir().mkpath(in + "/sub") && QDir().mkpath(out));
        const Meta meta{"Old", "", "", {"a"}};
        makeOoxmlPackage(in + "/w.docx", &meta);
        makeOoxmlPackage(in + "/sub/s.xlsx", nullptr);
        makeOdfPackage(in + "/c.ods", meta, "application/vnd.oasis.opendocument.spreadsheet");
        makeOdfPackage(in + "/t.ots", meta, "application/vnd.oasis.opendocument.spreadsheet-template");
        QFile flat(in + "/f.fodt");
        QVERIFY(flat.open(QIODevice::WriteOnly));
        flat.write(flatOdf(&meta, "application/vnd.oasis.opendocument.text"));
        flat.close();
        const QStringList selected{"--extension", "docx,xlsx,ods,ots,fodt"};

        const Outcome dry = runBatch(selected + QStringList{"-n", "--title", "{stem} ({title})", "--add-keywords", "b",
                                                            "--only-empty", "--subject", "S", "-o", out, in}, dir.path());
        QCOMPARE(dry.status, 0);
        QVERIFY2(dry.out.contains("Title:    kept: not empty") && dry.out.contains("Title:    \"s ()\""), qPrintable(dry.out));
        QVERIFY2(dry.out.contains("Subject:  \"S\""), qPrintable(dry.out));

        const Outcome run = runBatch(selected + QStringList{"--engine", "package", "--title", "{stem}", "--add-keywords", "b",
                                                            "-o", out, in}, dir.path());
        QVERIFY2(run.status == 0, qPrintable(run.err + run.out));
        for (const QString& name : QStringList{"w.docx", "sub/s.xlsx", "c.ods", "t.ods", "f.fodt"})
            QVERIFY2(QFile::exists(out + "/" + name), qPrintable(name));
        const Outcome list = runBatch({"--list", "--json", "--extension", "docx,xlsx,ods,fodt", out}, dir.path());
        QCOMPARE(list.status, 0);
        const QJsonArray documents = QJsonDocument::fromJson(list.out.toUtf8()).array();
        QCOMPARE(documents.size(), 5);
        for (const QJsonValue& d : documents) {
            const QString source = d["SourceFile"].toString();
            QCOMPARE(d["Title"].toString(), source.section('/', -1).section('.', 0, 0));
            const QStringList keywords = source.endsWith("s.xlsx") ? QStringList{"b"} : QStringList{"a", "b"};
            QCOMPARE(d["Keywords"].toVariant().toStringList(), keywords);
        }
    }
};

QTEST_GUILESS_MAIN(TestBatchValues)
#include "test_batch_values.moc"
