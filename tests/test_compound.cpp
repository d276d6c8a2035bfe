// Word, Excel and PowerPoint 97-2003 documents (compound files) in the package engine: made by
// hand (and, in the office build of this program, by LibreOffice's own export filters), changed,
// and read back by our reader, libgsf, python3-olefile, ExifTool (and LibreOffice): the four
// values new, every other stream and property as it was; damaged, ambiguous, encrypted and
// signed files refused with their reason.
#include "CompoundFiles.h"
#include "Packages.h"
#include "package/CompoundDocument.h"
#include "package/Package.h"
#include "package/PropertySet.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef HV_COMPOUND_OFFICE
#include "OfficeFixtures.h"
#endif

using namespace package;

namespace {

QByteArray u32le(quint32 v)
{
    QByteArray d;
    for (int i = 0; i < 4; ++i)
        d.append(char((v >> (8 * i)) & 0xFF));
    return d;
}
[[maybe_unused]] void put32(QByteArray& d, qsizetype at, quint32 v) { d.replace(at, 4, u32le(v)); }

// A property value of a type the engine does not know, and an author: both must keep their bytes.
const QByteArray Author = textValue("Ann Author");
const QByteArray Unknown = u32le(0x41) + u32le(6) + QByteArray("blob!\x01", 6) + QByteArray(2, '\0');

[[maybe_unused]] QByteArray plainSummary()
{
    return summarySet(1252, {{2, textValue("Old title")}, {4, Author}, {3, textValue("Old subject")}, {0x99, Unknown}});
}

Changes someChanges(const QString& title = QStringLiteral("New title"))
{
    Changes c;
    c.title = title;
    c.keywords = QStringList{QStringLiteral("one"), QStringLiteral("two")};
    c.description = QStringLiteral("A comment");
    return c;
}

// Every stream of source is in output with the same bytes, by our reader and libgsf's, but
// the summary set, which holds author and the unknown property as they were.
void sameStreams(const QString& source, const QString& output)
{
    const compound::File in(fileBytes(source)), out(fileBytes(output));
    QVERIFY(compound::secondReaderDisagreement(out).isEmpty());
    for (quint32 i = 1; i < in.entries().size(); ++i) {
        if (!in.entries()[i].reached)
            continue;
        bool found = false;
        for (quint32 j = 1; j < out.entries().size(); ++j)
            if (out.entries()[j].reached && out.path(j) == in.path(i)) {
                found = true;
                QCOMPARE(out.entries()[j].type, in.entries()[i].type);
                if (in.entries()[i].type == 2 && in.entries()[i].name != propertyset::summaryStreamName())
                    QVERIFY2(out.stream(j) == in.stream(i), qPrintable(in.path(i)));
            }
        QVERIFY2(found, qPrintable(in.path(i)));
    }
}

[[maybe_unused]] QByteArray summaryOf(const QString& path)
{
    const compound::File f(fileBytes(path));
    const auto id = f.rootChild(propertyset::summaryStreamName());
    return id ? f.stream(*id) : QByteArray();
}

QString run(const QString& program, const QStringList& args, int* status = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    if (status)
        *status = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// The values that olefile and ExifTool read (when installed) are those of p. olefile drops
// every zero byte of a text, so it cannot read the UTF-16 texts of code page 1200.
void othersRead(const QString& path, const Properties& p, bool olefileToo = true)
{
    const QByteArray view = olefileToo ? olefileView(path) : QByteArray();
    if (!view.isEmpty()) {
        const QJsonObject o = QJsonDocument::fromJson(view).object();
        QCOMPARE(o.value("title").toString(), p.title);
        QCOMPARE(o.value("subject").toString(), p.subject);
        QCOMPARE(o.value("keywords").toString(), p.keywords.join(QStringLiteral(", ")));
        QCOMPARE(o.value("comments").toString(), p.description);
    }
    if (!QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty()) {
        const QJsonObject e = QJsonDocument::fromJson(run(QStringLiteral("exiftool"),
                                                          {"-j", "-Title", "-Subject", "-Keywords", "-Comments", path})
                                                          .toUtf8())
                                  .array()
                                  .at(0)
                                  .toObject();
        QCOMPARE(e.value("Title").toVariant().toString(), p.title);
        QCOMPARE(e.value("Comments").toVariant().toString(), p.description);
        QCOMPARE(e.value("Keywords").toVariant().toString(), p.keywords.join(QStringLiteral(", ")));
    }
}

} // namespace

class TestCompound : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
#ifdef HV_COMPOUND_OFFICE
    std::unique_ptr<OfficeForTest> office_;
#endif

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(name);
        QFile::remove(path);
        if (!writeBytes(path, bytes))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

#ifndef HV_COMPOUND_OFFICE
    // The four values change; every other stream, storage and property keeps its bytes.
    void changesOnlyTheFourValues_data()
    {
        QTest::addColumn<QByteArray>("summary");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<int>("sectorSize");
        QTest::newRow("Windows-1252") << plainSummary() << QStringLiteral("Grüße, naïve") << 1252 << 512;
        QTest::newRow("version 4: sectors of 4096 bytes") << plainSummary() << QStringLiteral("Grüße") << 1252 << 4096;
        QTest::newRow("version 4, no set") << QByteArray() << QStringLiteral("Grüße") << 1252 << 4096;
        QTest::newRow("UTF-8, any script") << summarySet(65001, {{4, Author}, {0x99, Unknown}})
                                           << QStringLiteral("Ωμέγα ✓ 中文") << 65001 << 512;
        QTest::newRow("UTF-16") << summarySet(1200, {{4, u32le(0x1E) + u32le(4) + QByteArray("A\0\0\0", 4)}, {0x99, Unknown}})
                                << QStringLiteral("Ωμέγα") << 1200 << 512;
        QTest::newRow("no set: one is made") << QByteArray() << QStringLiteral("Grüße") << 1252 << 512;
        QTest::newRow("no set, value beyond Windows-1252") << QByteArray() << QStringLiteral("Ωμέγα") << 65001 << 512;
        QTest::newRow("long comment: a stream of its own sectors") << plainSummary() << QString(3000, QLatin1Char('x')) << 1252 << 512;
    }

    void changesOnlyTheFourValues()
    {
        QFETCH(QByteArray, summary);
        QFETCH(QString, title);
        QFETCH(int, codePage);
        QFETCH(int, sectorSize);
        const QString source = write(QStringLiteral("a.doc"), compoundFile(wordStreams(summary), sectorSize));
        QCOMPARE(compound::u16(fileBytes(source), 26), sectorSize == 4096 ? 4 : 3); // the format's major version
        const QString output = dir_.filePath(QStringLiteral("out.doc"));
        QFile::remove(output);
        Changes changes = someChanges(title);
        if (title.size() > 1000)
            changes.description = title + title; // beyond the small streams' 4096 bytes
        const Properties before = changeProperties(source, output, changes);
        QCOMPARE(before.title, summary.isEmpty() ? QString() : codePage == 1252 ? QStringLiteral("Old title") : QString());
        const Properties after = readProperties(output);
        QCOMPARE(after, applied(before, changes));
        sameStreams(source, output);
        const QByteArray set = summaryOf(output);
        if (!summary.isEmpty()) {
            QVERIFY(set.contains(Unknown));
            QCOMPARE(set.contains(Author), summary.contains(Author));
        }
        othersRead(output, after, codePage != 1200);
        // Changed again, back to a short value: the file stays whole for every reader.
        const QString again = dir_.filePath(QStringLiteral("again.doc"));
        QFile::remove(again);
        changeProperties(output, again, someChanges(QStringLiteral("Short")));
        sameStreams(output, again);
        othersRead(again, applied(after, someChanges(QStringLiteral("Short"))), codePage != 1200);
    }

    // A value the set's code page cannot hold is refused with the reason, never stored as
    // question marks; so is a keyword that would come back as two.
    void refusesWhatTheCodePageCannotHold()
    {
        const QString source = write(QStringLiteral("cp.doc"), compoundFile(wordStreams(plainSummary())));
        const QString output = dir_.filePath(QStringLiteral("cp-out.doc"));
        QFile::remove(output);
        const auto failure = [&](const Changes& c) -> QString {
            try {
                changeProperties(source, output, c);
            } catch (const Error& e) {
                return e.refusal == Refusal::NotStored ? QString::fromUtf8(e.what()) : QString();
            }
            return {};
        };
        Changes greek;
        greek.subject = QStringLiteral("Ωμέγα");
        QVERIFY(failure(greek).contains(QStringLiteral("code page (Windows-1252) cannot store")));
        Changes comma;
        comma.keywords = QStringList{QStringLiteral("a,b")};
        QVERIFY(failure(comma).contains(QStringLiteral("comma")));
        QVERIFY(!QFileInfo::exists(output));
    }

    // Damaged, ambiguous, encrypted, signed and foreign compound files are refused with reasons.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("reason");
        const QByteArray good = compoundFile(wordStreams(plainSummary()));
        const compound::File f(good);
        std::optional<quint32> word, table;
        for (quint32 i = 0; i < f.entries().size(); ++i) {
            if (f.entries()[i].name == QLatin1String("WordDocument"))
                word = i;
            if (f.entries()[i].name == QLatin1String("\001CompObj"))
                table = i;
        }
        const quint32 wordStart = f.entries()[*word].start;
        const qsizetype fatAt = qsizetype(compound::u32(good, 76) + 1) * 512;
        QByteArray loop = good;
        put32(loop, fatAt + 4 * qsizetype(wordStart), wordStart);
        QByteArray outside = good;
        put32(outside, fatAt + 4 * qsizetype(wordStart), 0x00FFFFFF);
        QByteArray overlap = good;
        put32(overlap, qsizetype(f.entries()[*table].offset) + 116, f.entries()[*word].start);
        put32(overlap, qsizetype(f.entries()[*table].offset) + 120, 4096);
        // A second summary set that only a reader listing the directory finds: a leaf entry cut
        // from the tree and given the set's name.
        std::vector<CompoundStream> withLeaf = wordStreams(plainSummary());
        withLeaf.push_back({"Zz", textValue("stale")});
        QByteArray stale = compoundFile(withLeaf);
        const compound::File s(stale);
        bool cut = false;
        for (quint32 i = 1; i < s.entries().size() && !cut; ++i) {
            const compound::Entry& leaf = s.entries()[i];
            if (leaf.parent != 0 || leaf.type != 2 || leaf.left != compound::NoStream || leaf.right != compound::NoStream ||
                leaf.name == QLatin1String("WordDocument") || leaf.name == propertyset::summaryStreamName())
                continue;
            cut = true;
            for (const compound::Entry& e : s.entries())
                for (const int field : {68, 72, 76})
                    if (e.type != 0 && compound::u32(stale, qsizetype(e.offset) + field) == i)
                        put32(stale, qsizetype(e.offset) + field, compound::NoStream);
            const QString name = propertyset::summaryStreamName();
            stale.replace(qsizetype(s.entries()[i].offset), 64, QByteArray(64, '\0'));
            stale.replace(qsizetype(s.entries()[i].offset), name.size() * 2, reinterpret_cast<const char*>(name.utf16()), name.size() * 2);
            stale[qsizetype(s.entries()[i].offset) + 64] = char(name.size() * 2 + 2);
        }
        QVERIFY(cut);
        QTest::newRow("summary set outside the tree") << stale << int(Refusal::Damaged) << "outside its directory's tree";
        QTest::newRow("allocation loop") << loop << int(Refusal::Damaged) << "loop";
        QTest::newRow("allocation outside the file") << outside << int(Refusal::Damaged) << "outside the file";
        QTest::newRow("sectors shared") << overlap << int(Refusal::Damaged) << "share a sector";
        QTest::newRow("short file") << good.left(good.size() / 2) << int(Refusal::Damaged) << "outside the file";
        QTest::newRow("header only") << good.left(512) << int(Refusal::Damaged) << "ends before";
        QTest::newRow("two property sets") << compoundFile(wordStreams(summarySet(1252, {{2, textValue("T")}}, 2)))
                                           << int(Refusal::MalformedMeta) << "2 property sets";
        QTest::newRow("a property twice")
            << compoundFile(wordStreams(summarySet(1252, {{2, textValue("T")}, {2, textValue("U")}})))
            << int(Refusal::MalformedMeta) << "property 2 twice";
        QTest::newRow("text after its end")
            << compoundFile(wordStreams(summarySet(1252, {{2, textValue(QByteArray("T\0hidden", 8))}})))
            << int(Refusal::MalformedMeta) << "text after its end";
        QTest::newRow("no text in its code page")
            << compoundFile(wordStreams(summarySet(65001, {{2, textValue("\xff\xfe")}}))) << int(Refusal::MalformedMeta)
            << "code page 65001";
        QTest::newRow("Word, encrypted") << compoundFile(wordStreams(plainSummary(), true)) << int(Refusal::PasswordProtected)
                                         << "password";
        QByteArray book = QByteArray::fromHex("0908100000060500") + QByteArray(12, '\0') + QByteArray::fromHex("2f000600") +
                          QByteArray(6, '\0') + QByteArray::fromHex("0a000000");
        QTest::newRow("Excel, FILEPASS")
            << compoundFile({{"Workbook", book + QByteArray(5000, '\0')}, {"\005SummaryInformation", plainSummary()}})
            << int(Refusal::PasswordProtected) << "password";
        QTest::newRow("PowerPoint, encrypted")
            << compoundFile({{"PowerPoint Document", QByteArray(300, 'p')},
                             {"Current User", QByteArray(12, '\0') + u32le(0xF3D1C4DF) + QByteArray(20, '\0')}})
            << int(Refusal::PasswordProtected) << "password";
        QTest::newRow("encrypted package")
            << compoundFile({{"EncryptionInfo", QByteArray(200, 'e')}, {"EncryptedPackage", QByteArray(5000, 'x')}})
            << int(Refusal::PasswordProtected) << "password";
        std::vector<CompoundStream> signedStreams = wordStreams(plainSummary());
        signedStreams.push_back({"_signatures/sig", QByteArray(300, 's')});
        QTest::newRow("signature storage") << compoundFile(signedStreams) << int(Refusal::Signed) << "signed";
        signedStreams = wordStreams(plainSummary());
        signedStreams.push_back({"\005DigitalSignature", QByteArray(300, 's')});
        QTest::newRow("signature stream") << compoundFile(signedStreams) << int(Refusal::Signed) << "signed";
        QTest::newRow("text named .doc") << QByteArray("plain text") << int(Refusal::NotZip) << "no compound file";
        QTest::newRow("no Office document") << compoundFile({{"Contents", QByteArray(100, 'c')}, {"\005SummaryInformation", plainSummary()}})
                                            << int(Refusal::NotTextDocument) << "no Word, Excel or PowerPoint";
    }

    void refusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, refusal);
        QFETCH(QString, reason);
        const QString path = write(QStringLiteral("refused.doc"), bytes);
        const Inspection inspection = inspect(path);
        QCOMPARE(int(inspection.refusal), refusal);
        QVERIFY2(inspection.reason.contains(reason), qPrintable(inspection.reason));
        const QString output = dir_.filePath(QStringLiteral("refused-out.doc"));
        QVERIFY_THROWS_EXCEPTION(Error, changeProperties(path, output, someChanges()));
        QVERIFY(!QFileInfo::exists(output));
    }

    // The command line: --list without an office, each document kept in its format and
    // extension (a template stays a template), --only-empty and keyword edits, in place.
    void commandLine()
    {
        const QString in = dir_.filePath(QStringLiteral("cli")), out = dir_.filePath(QStringLiteral("cli-out"));
        QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
        writeBytes(in + "/letter.dot", compoundFile(wordStreams(plainSummary())));
        writeBytes(in + "/sheet.xls",
                   compoundFile({{"Workbook", QByteArray::fromHex("0908100000060500") + QByteArray(5000, '\0')},
                                 {"\005SummaryInformation", summarySet(1252, {{5, textValue("a, b")}})}}));
        int status = -1;
        const QString listed = run(HV_BATCH_EXE, {"--list", "--json", "--extension", "dot,xls", in}, &status);
        QCOMPARE(status, 0);
        const QJsonArray rows = QJsonDocument::fromJson(listed.toUtf8()).array();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).toObject().value("Title").toString(), QStringLiteral("Old title"));
        QCOMPARE(rows.at(1).toObject().value("Keywords").toArray().size(), 2);
        const QString told = run(HV_BATCH_EXE, {"--title", "T", "--only-empty", "--add-keywords", "c", "--extension", "dot,xls",
                                                "-o", out, in}, &status);
        QCOMPARE(status, 0);
        QVERIFY2(told.contains("(package)"), qPrintable(told));
        QCOMPARE(readProperties(out + "/letter.dot").title, QStringLiteral("Old title"));
        QCOMPARE(readProperties(out + "/sheet.xls").title, QStringLiteral("T"));
        QCOMPARE(readProperties(out + "/sheet.xls").keywords, (QStringList{"a", "b"}));
        QCOMPARE(readProperties(out + "/letter.dot").keywords, QStringList{"c"});
        sameStreams(in + "/letter.dot", out + "/letter.dot");
        run(HV_BATCH_EXE, {"--comments", "in place", "--in-place", in + "/letter.dot"}, &status);
        QCOMPARE(status, 0);
        QCOMPARE(readProperties(in + "/letter.dot").description, QStringLiteral("in place"));
        QCOMPARE(QDir(in).entryList(QDir::Files | QDir::Hidden), (QStringList{"letter.dot", "sheet.xls"}));
    }
#else
    // Documents made by LibreOffice's own Word, Excel and PowerPoint 97 filters: changed by
    // the engine, read back by LibreOffice, olefile and ExifTool; every other stream kept.
    void madeByTheOffice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("factory");
        QTest::addColumn<QString>("filter");
        QTest::newRow("Word 97") << "w.doc" << "swriter" << "MS Word 97";
        QTest::newRow("Word 97 template") << "w.dot" << "swriter" << "MS Word 97 Vorlage";
        QTest::newRow("Excel 97") << "c.xls" << "scalc" << "MS Excel 97";
        QTest::newRow("PowerPoint 97") << "p.ppt" << "simpress" << "MS PowerPoint 97";
    }

    void madeByTheOffice()
    {
        QFETCH(QString, name);
        QFETCH(QString, factory);
        QFETCH(QString, filter);
        if (!office_)
            office_ = std::make_unique<OfficeForTest>();
        office::Office& o = **office_;
        o.obtainServiceManager();
        o.createInstance(QStringLiteral("com.sun.star.frame.Desktop"));
        const QString source = dir_.filePath(name), output = dir_.filePath(QStringLiteral("out-") + name);
        office::DocumentRef made = o.loadComponentFromURL(QStringLiteral("private:factory/") + factory, QStringLiteral("_blank"), 0, {});
        o.executeDispatch(o.frameOf(made), office::SetDocumentProperties, QString(), 0,
                          propertyValues(QStringLiteral("Old"), QStringLiteral("Kept subject"), QStringList{"old"}, QStringLiteral("Old")));
        o.executeDispatch(o.frameOf(made), office::SaveAs, QString(), 0,
                          office::PropertyValues{{"URL", office::fileUrl(source)}, {"FilterName", filter}});
        o.close(made, true);
        QCOMPARE(inspect(source).refusal, Refusal::None);
        QCOMPARE(readProperties(source).subject, QStringLiteral("Kept subject"));

        Changes changes = someChanges(QStringLiteral("Titel äöü Ωμέγα"));
        changeProperties(source, output, changes);
        sameStreams(source, output);
        const Properties expected = applied(readProperties(source), changes);
        QCOMPARE(readProperties(output), expected);
        othersRead(output, expected);
        const office::DocumentRef document = o.loadComponentFromURL(office::fileUrl(output), QStringLiteral("_blank"), 0, {});
        const office::DocumentInfo info = o.documentInfo(document);
        o.close(document, true);
        QCOMPARE(info.title, expected.title);
        QCOMPARE(info.subject, expected.subject);
        QCOMPARE(info.keywords, expected.keywords);
        QCOMPARE(info.description, expected.description);
    }

    void cleanupTestCase() { office_.reset(); }
#endif
};

QTEST_GUILESS_MAIN(TestCompound)
#include "test_compound.moc"
