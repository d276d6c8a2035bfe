// Every format of the package engine on documents the test makes: the ODF family, Office Open
// XML and flat ODF. Every member (or byte) but the properties' own must come out exactly as
// stored, and the properties must read back, by our reader and, where installed, by python-docx
// and ExifTool.
#include "Packages.h"
#include "package/FlatOdf.h"
#include "package/Ooxml.h"
#include "package/Package.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace package;

namespace {

// Prefix of every ODF media type; a full type is this plus the kind, so Odf +
// "spreadsheet-template" is the type a source is made with and Odf + "spreadsheet" the type stored
// after a change as document.
const QString Odf = QStringLiteral("application/vnd.oasis.opendocument.");

// Returns the data field of the first member with this name, not the raw field that sameMembers
// compares, so the checks can search it for XML text.
QByteArray member(const QString& path, const QByteArray& name)
{
    // The first match wins, so a later member with the same name is never looked at.
    for (const ZipMember& m : zipMembers(path))
        if (m.name == name)
            return m.data;
    // A missing member gives an empty array, so a QCOMPARE against expected text fails instead of
    // the test crashing.
    return {};
}

// Every member of source but those named is in output, in the same place, with the same raw
// bytes; output may hold added ones at its end.
void sameMembers(const QString& source, const QString& output, const QList<QByteArray>& changed, int added = 0)
{
    // Both lists are taken in archive order and paired by index, so a member that moved counts as
    // a difference even when its bytes match.
    const std::vector<ZipMember> in = zipMembers(source), out = zipMembers(output);
    // added counts the new members expected after the source's ones; the OOXML rows without a core
    // part pass 1.
    QCOMPARE(out.size(), in.size() + size_t(added));
    // Only the source's members are walked, so members added at the end are checked only by the
    // count above and by the caller.
    for (size_t i = 0; i < in.size(); ++i) {
        QCOMPARE(out[i].name, in[i].name);
        // A member named in changed must still keep its name and position; only its bytes, CRC and
        // method may differ.
        if (!changed.contains(in[i].name))
            QVERIFY2(out[i].raw == in[i].raw && out[i].crc == in[i].crc && out[i].method == in[i].method,
                     in[i].name.constData());
    }
}

// The properties of output: those of changes, and subject (which they do not change).
void readsBack(const QString& output, const Changes& changes, const QString& subject)
{
    // Reads the written file again, so what is checked is what the reader makes of the output, not
    // the values handed in.
    const Properties p = readProperties(output);
    // title, keywords and description are dereferenced, so readsBack must only get Changes that
    // set all three, as someChanges does; the Changes{} used in ooxml is never passed here.
    QCOMPARE(p.title, *changes.title);
    // subject comes as its own argument: someChanges leaves it unset, so the expected value is the
    // source's subject, or empty when the source had none.
    QCOMPARE(p.subject, subject);
    QCOMPARE(p.keywords, *changes.keywords);
    QCOMPARE(p.description, *changes.description);
}

// The title holds & and < and the description a line break, so a value that is not escaped or is
// normalised on writing reads back different and fails the comparisons.
Changes someChanges()
{
    // Left at its defaults, the returned Changes sets no subject and leaves asDocument as Changes
    // has it.
    Changes c;
    c.title = QStringLiteral("Neuer Titel & <mehr>");
    c.keywords = QStringList{QStringLiteral("eins"), QStringLiteral("zwei")};
    c.description = QStringLiteral("Zeile 1\nZeile 2");
    return c;
}

// A program that reads documents, when installed: the Python with python-docx, ExifTool.
QString pythonWithDocx()
{
    // The absolute path is tried first, then whatever python3 PATH finds; the first that can
    // import docx is used.
    for (const QString& python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess p;
        p.start(python, {QStringLiteral("-c"), QStringLiteral("import docx")});
        // A program that cannot start makes waitForFinished return false, so a missing interpreter
        // is passed over like one without python-docx.
        if (p.waitForFinished() && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return python;
    }
    // Empty means no such Python, and ooxml then skips its python-docx check.
    return {};
}

// Runs a reader and returns its standard output; a failure or a run longer than 60 s only warns,
// so the caller's comparison on the empty or partial output is what fails.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    // Only the exit code is tested; a crashed program is reported only when its exit code is not
    // 0.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// All slots share dir_ and QTest runs them one after another, so each test gives its files names
// no other test or data row uses (family., large., out-a.docx and so on).
class TestFormats : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Only joins the name to the folder; the file may not exist yet.
    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    // Runs before every other slot; without a valid folder every path above would point nowhere
    // and each test would fail for that reason alone.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Extensions are matched with or without a leading dot and in any case; documentExtension maps
    // ODF templates to their document extension keeping the case (OTT to ODT) and returns the
    // others as given.
    void extensions()
    {
        QCOMPARE(familyOfExtension(QStringLiteral(".ODS")), Family::Odf);
        QCOMPARE(familyOfExtension(QStringLiteral("fodp")), Family::FlatOdf);
        QCOMPARE(familyOfExtension(QStringLiteral("xlsm")), Family::Ooxml);
        QCOMPARE(familyOfExtension(QStringLiteral("doc")), Family::Compound);
        QCOMPARE(documentExtension(QStringLiteral("ots")), QStringLiteral("ods"));
        QCOMPARE(documentExtension(QStringLiteral("OTT")), QStringLiteral("ODT"));
        QCOMPARE(documentExtension(QStringLiteral("dotx")), QStringLiteral("dotx"));
        QCOMPARE(documentExtension(QStringLiteral("fodt")), QStringLiteral("fodt"));
    }

    // type is the media type's tail the source is made with, storedType the tail expected in the
    // output; they differ only on rows that change a template into a document.
    void odfFamily_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("asDocument");
        QTest::addColumn<QString>("storedType");
        QTest::newRow("text master") << "odm" << "text-master" << false << "text-master";
        QTest::newRow("spreadsheet") << "ods" << "spreadsheet" << false << "spreadsheet";
        // With asDocument set, the -template tail is dropped from the stored type, so
        // spreadsheet-template is stored as spreadsheet.
        QTest::newRow("spreadsheet template as document") << "ots" << "spreadsheet-template" << true << "spreadsheet";
        QTest::newRow("presentation") << "odp" << "presentation" << false << "presentation";
        // Without asDocument a template keeps its type, and its manifest must then come out byte
        // for byte (the check at the end of odfFamily).
        QTest::newRow("presentation template kept") << "otp" << "presentation-template" << false << "presentation-template";
        QTest::newRow("drawing template as document") << "otg" << "graphics-template" << true << "graphics";
        QTest::newRow("formula") << "odf" << "formula" << false << "formula";
        QTest::newRow("chart") << "odc" << "chart" << false << "chart";
    }

    void odfFamily()
    {
        QFETCH(QString, extension);
        QFETCH(QString, type);
        QFETCH(bool, asDocument);
        QFETCH(QString, storedType);
        const QString source = path(QStringLiteral("family.") + extension);
        // The output is named by documentExtension of the source's extension whatever asDocument
        // is; for the ots row that gives family-out.ods.
        const QString output = path(QStringLiteral("family-out.") + documentExtension(extension));
        // Meta is title, subject, description, keywords; the subject Kept is what readsBack
        // expects afterwards, since the changes do not touch it.
        makeOdfPackage(source, {QStringLiteral("Old"), QStringLiteral("Kept"), QStringLiteral("Old comment"), {"k"}}, Odf + type);
        // A source this test made must not be refused; otherwise the change below throws and the
        // failure would point at the wrong step.
        QCOMPARE(inspect(source).refusal, Refusal::None);
        Changes changes = someChanges();
        changes.asDocument = asDocument;
        changeProperties(source, output, changes);
        readsBack(output, changes, QStringLiteral("Kept"));
        // The mimetype member holds the full stored type, so for the template rows with asDocument
        // it must have changed from the source's.
        QCOMPARE(member(output, "mimetype"), (Odf + storedType).toUtf8());
        // The manifest must name the same type as mimetype; a mismatch between the two would leave
        // the package contradicting itself.
        QVERIFY(member(output, "META-INF/manifest.xml").contains(("media-type=\"" + Odf + storedType + "\"").toUtf8()));
        // Apart from meta.xml and the two members that carry the type, every member must come
        // through raw-equal, in its place.
        sameMembers(source, output, {"meta.xml", "mimetype", "META-INF/manifest.xml"});
        // When the type stays, the manifest must not even be rewritten: its data must equal the
        // source's exactly.
        if (storedType == type)
            QCOMPARE(member(output, "META-INF/manifest.xml"), member(source, "META-INF/manifest.xml"));
    }

    // A package larger than what is built in memory: built in its temporary file instead.
    void largePackage()
    {
        const QString source = path(QStringLiteral("large.ods")), output = path(QStringLiteral("large-out.ods"));
        makeOdfPackage(source, {QStringLiteral("Old"), {}, {}, {}}, Odf + QStringLiteral("spreadsheet"));
        // 65 << 20 is 68,157,440 bytes of x, written as a member beside the package.
        QVERIFY(writeBytes(path(QStringLiteral("large.bin")), QByteArray(65 << 20, 'x')));
        QProcess zip;
        zip.setWorkingDirectory(dir_.path());
        // zip adds large.bin to the existing package, -0 storing it uncompressed and -q quieting
        // it; running in dir_ keeps the member name free of a folder.
        zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-0"), source, QStringLiteral("large.bin")});
        // Needs the zip program on PATH; without it the test fails here, before the engine is
        // called.
        QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);
        changeProperties(source, output, someChanges());
        // The source was made with title only, so the subject expected back is empty.
        readsBack(output, someChanges(), QString());
        // The large member must come out raw-equal with the same CRC and method, like every other
        // member but meta.xml.
        sameMembers(source, output, {"meta.xml"});
        // After the change no hidden file matching .~* may be left in the folder, so whatever the
        // engine wrote on the side must be gone by the time changeProperties returns.
        QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral(".~*")}, QDir::Hidden | QDir::Files), QStringList());
    }

    // coreType is the relationship type the core part is given; an empty string leaves
    // makeOoxmlPackage's own.
    void ooxml_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("withCore");
        QTest::addColumn<QString>("coreType");
        QTest::newRow("docx") << "a.docx" << true << QString();
        // Rows without core.xml make the engine add the part, its relationship and its content
        // type, checked in the else branch of ooxml.
        QTest::newRow("docx without core.xml") << "b.docx" << false << QString();
        QTest::newRow("docm") << "c.docm" << true << QString();
        QTest::newRow("dotx") << "d.dotx" << true << QString();
        QTest::newRow("xlsx") << "e.xlsx" << true << QString();
        QTest::newRow("xlsm without core.xml") << "f.xlsm" << false << QString();
        QTest::newRow("pptx") << "g.pptx" << true << QString();
        // The types other producers give the core part: LibreOffice Calc's .xlsx, and the
        // transitional office namespace. The relationship that is there serves; none is added.
        QTest::newRow("xlsx as Calc stores it") << "h.xlsx" << true
            << "http://schemas.openxmlformats.org/officedocument/2006/relationships/metadata/core-properties";
        // This type and the one on the row above differ only in the case of one path segment; both
        // must be taken as naming the core part.
        QTest::newRow("docx, transitional type") << "i.docx" << true
            << "http://schemas.openxmlformats.org/officeDocument/2006/relationships/metadata/core-properties";
    }

    void ooxml()
    {
        QFETCH(QString, name);
        QFETCH(bool, withCore);
        QFETCH(QString, coreType);
        // The out- prefix keeps the extension, so the output is inspected as the same format.
        const QString source = path(name), output = path(QStringLiteral("out-") + name);
        const Meta meta{QStringLiteral("Old"), QStringLiteral("Kept subject"), QStringLiteral("Old comment"), {"x", "y"}};
        // Without core a null Meta is passed, so the package has no core part and no properties to
        // keep.
        makeOoxmlPackage(source, withCore ? &meta : nullptr, coreType);
        QCOMPARE(inspect(source).refusal, Refusal::None);
        QCOMPARE(inspect(source).family, Family::Ooxml);
        const Changes changes = someChanges();
        changeProperties(source, output, changes);
        // The subject is kept from the source's core part, or empty when there was none.
        readsBack(output, changes, withCore ? meta.subject : QString());
        const QByteArray core = member(output, "docProps/core.xml");
        // The two keywords are stored in one element joined by comma and space, checked on the XML
        // text itself.
        QVERIFY(core.contains("<cp:keywords>eins, zwei</cp:keywords>"));
        if (withCore) {
            // Only the core part may differ; content types and relationships stay raw-equal, since
            // nothing needs adding.
            sameMembers(source, output, {"docProps/core.xml"});
            // What the change does not name stays, creator and dates among it.
            QVERIFY(core.contains("<dc:creator>Ann</dc:creator>"));
            // Values the change does not name, such as this timestamp, stay in the rewritten core
            // part as they were.
            QVERIFY(core.contains("2024-01-02T03:04:05Z"));
            // A change of no property (each kept by --only-empty) leaves the core part as it is.
            const QString unchanged = path(QStringLiteral("same-") + name);
            // A Changes with nothing set; readsBack is not used on it, since it dereferences
            // fields that are unset here.
            changeProperties(source, unchanged, Changes{});
            // With no member listed as changed, every member, core.xml included, must be
            // raw-equal: no change means no rewrite.
            sameMembers(source, unchanged, {});
        } else {
            sameMembers(source, output, {"_rels/.rels", "[Content_Types].xml"}, 1);
            // The added relationship uses the package core-properties type and points at
            // docProps/core.xml.
            QVERIFY(member(output, "_rels/.rels").contains("Type=\"http://schemas.openxmlformats.org/package/2006/relationships/"
                                                            "metadata/core-properties\" Target=\"docProps/core.xml\""));
            // The new relationship must carry the Id rId2 in this generated package.
            QVERIFY(member(output, "_rels/.rels").contains("Id=\"rId2\""));
            // Without this override the new part has no content type in the package.
            QVERIFY(member(output, "[Content_Types].xml").contains("<Override PartName=\"/docProps/core.xml\" ContentType="
                                                                    "\"application/vnd.openxmlformats-package.core-properties+xml\"/>"));
            // The new part is appended after all the source's members, so the others keep their
            // places, as sameMembers requires.
            QCOMPARE(zipMembers(output).back().name, QByteArray("docProps/core.xml"));
        }

        // The usual readers see the same values.
        if (!QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty()) {
            // exiftool -j prints a JSON array with one object per file; the first object belongs
            // to the only file given.
            const QJsonObject read = QJsonDocument::fromJson(
                run(QStringLiteral("exiftool"), {QStringLiteral("-j"), QStringLiteral("-Title"), QStringLiteral("-Keywords"), output}).toUtf8())
                                         .array().first().toObject();
            // ExifTool's Title must equal the title set, & and <mehr> included.
            QCOMPARE(read.value(QStringLiteral("Title")).toString(), *changes.title);
            // ExifTool reports the keywords as the stored text, eins, zwei, not as a list.
            QCOMPARE(read.value(QStringLiteral("Keywords")).toString(), QStringLiteral("eins, zwei"));
        }
        // python-docx finds the core part by the standard type only, in the source as well.
        const QString python = pythonWithDocx();
        // Only docx rows with the default core type are checked, so python-docx is never asked to
        // read a part it does not find.
        if (name.endsWith(QLatin1String(".docx")) && coreType.isEmpty() && !python.isEmpty()) {
            const QString read = run(python, {QStringLiteral("-c"),
                                              QStringLiteral("import docx, sys; p = docx.Document(sys.argv[1]).core_properties; "
                                                             "print(p.title); print(p.keywords); print(p.subject)"),
                                              output});
            // The script prints title, keywords and subject, each followed by a newline, so the
            // expected text is those three joined in that order; the subject is empty for a source
            // without a core part.
            QCOMPARE(read, *changes.title + QStringLiteral("\neins, zwei\n") + (withCore ? meta.subject : QString()) + QLatin1Char('\n'));
        }
    }

    void ooxmlKeywords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keywords");
        // As LibreOffice 7.4 reads them (measured): spaces, commas, semicolons, colons and tabs
        // separate; line breaks, no-break and ideographic spaces do not.
        QTest::newRow("mixed") << "a, b;c d" << QStringList{"a", "b", "c", "d"};
        // Empty pieces between separators are dropped, and so are the leading space and trailing
        // semicolon.
        QTest::newRow("empty pieces") << " x,, y ;" << QStringList{"x", "y"};
        // Empty text gives an empty list, not a list with one empty keyword.
        QTest::newRow("none") << "" << QStringList{};
        QTest::newRow("colon and tab") << "ISO:9001\tx" << QStringList{"ISO", "9001", "x"};
        // A line break does not separate, so p\nq stays one keyword.
        QTest::newRow("line break") << "p\nq" << QStringList{"p\nq"};
        QTest::newRow("other spaces") << QString::fromUtf8("x\u00a0y\u3000z") << QStringList{QString::fromUtf8("x\u00a0y\u3000z")};
    }

    // Each text must read as the row's list, and each non-empty list written by coreKeywords must
    // read back as the same list.
    void ooxmlKeywords()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, keywords);
        QCOMPARE(ooxml::keywordsFromCore(text), keywords);
        // The round trip also covers the rows whose keywords hold a line break or other spaces:
        // written text must not split them.
        if (!keywords.isEmpty())
            QCOMPARE(ooxml::keywordsFromCore(ooxml::coreKeywords(keywords)), keywords);
    }

    // A keyword edit writes the text anew only where LibreOffice would read other keywords from
    // it, with the document's own separator, and keeps the pieces that Word shows as one keyword.
    void ooxmlKeywordText_data()
    {
        // old is the document's keyword text, keywords the list after the edit, text what
        // coreKeywords must write given both.
        QTest::addColumn<QString>("old");
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<QString>("text");
        // This text reads as five keywords (the list below), since spaces split IDE from the next
        // word and New from York, while Word would show three pieces.
        const QString words = QString::fromUtf8("IDE 固态硬盘, SSD, New York");
        const QStringList read{"IDE", QString::fromUtf8("固态硬盘"), "SSD", "New", "York"};
        // An unchanged list returns the old text as it is, spaces and commas included.
        QTest::newRow("the same words") << words << read << words;
        // A keyword added goes at the end with the separator the text already uses, here a comma
        // and space.
        QTest::newRow("one added") << words << read + QStringList{"new"} << words + ", new";
        // Text separated by semicolons gets the new keyword with "; " too.
        QTest::newRow("semicolons") << "key; word; keyword" << QStringList{"key", "word", "keyword", "new"}
                                    << "key; word; keyword; new";
        // Removing SSD removes its whole piece with its separator; the other pieces stay as
        // written.
        QTest::newRow("one removed") << words << QStringList{"IDE", QString::fromUtf8("固态硬盘"), "New", "York"}
                                     << QString::fromUtf8("IDE 固态硬盘, New York");
        // read.mid(0, 4) drops York only, so its piece New York is cut to New.
        QTest::newRow("a word of a piece removed") << words << read.mid(0, 4) << QString::fromUtf8("IDE 固态硬盘, SSD, New");
        // A text separated by spaces only gets the new keyword after a space.
        QTest::newRow("spaces, as LibreOffice writes") << "a b c" << QStringList{"a", "b", "c", "d"} << "a b c d";
        // With no old text there is no separator to follow, and comma and space are used.
        QTest::newRow("none before") << "" << QStringList{"a", "b"} << "a, b";
    }
    void ooxmlKeywordText()
    {
        QFETCH(QString, old);
        QFETCH(QStringList, keywords);
        QFETCH(QString, text);
        // Writes with the old text to follow, then checks that the written text reads back as the
        // row's list.
        QCOMPARE(ooxml::coreKeywords(keywords, old), text);
        QCOMPARE(ooxml::keywordsFromCore(text), keywords);
    }

    // A single keyword holding a space would read back as two keywords, so the change must be
    // refused instead of stored.
    void ooxmlKeywordWithSpace()
    {
        // Only the title is set, so the core part exists before the change.
        const Meta meta{QStringLiteral("T"), {}, {}, {}};
        const QString source = path(QStringLiteral("space.docx")), output = path(QStringLiteral("space-out.docx"));
        makeOoxmlPackage(source, &meta);
        Changes changes;
        changes.keywords = QStringList{QStringLiteral("annual report")};
        try {
            changeProperties(source, output, changes);
            // Reached only if changeProperties did not throw.
            QFAIL("a keyword with a space was stored");
        } catch (const Error& e) {
            // The refusal is NotStored, and the message says why the keyword cannot be stored as
            // one.
            QCOMPARE(e.refusal, Refusal::NotStored);
            QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("LibreOffice would read as several keywords")));
        }
        // A refused change must not leave an output file behind.
        QVERIFY(!QFile::exists(output));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        // The expected refusal is kept as an int, so the column uses a type QTest already knows,
        // and compared as int.
        QTest::addColumn<int>("refusal");
        QTest::newRow("signed docx") << "signed.docx" << int(Refusal::Signed);
        QTest::newRow("encrypted docx") << "encrypted.docx" << int(Refusal::PasswordProtected);
        QTest::newRow("docx without relationships") << "norels.docx" << int(Refusal::Damaged);
        QTest::newRow("xml, not ODF") << "other.fodt" << int(Refusal::NotZip);
        QTest::newRow("flat ODF not UTF-8") << "latin1.fodt" << int(Refusal::MalformedMeta);
        QTest::newRow("flat ODF malformed") << "broken.fods" << int(Refusal::MalformedMeta);
    }

    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(int, refusal);
        const QString source = path(name);
        const Meta meta{QStringLiteral("T"), {}, {}, {}};
        // Made for every row but used only by the flat rows below.
        const QByteArray flat = flatOdf(&meta, Odf + QStringLiteral("text"));
        // These two rows start from a valid docx and then edit it with zip, run from dir_ so the
        // member paths are relative.
        if (name == QLatin1String("signed.docx") || name == QLatin1String("norels.docx")) {
            makeOoxmlPackage(source, &meta);
            QProcess zip;
            zip.setWorkingDirectory(dir_.path());
            if (name.startsWith(QLatin1String("signed"))) {
                // An empty file at _xmlsignatures/origin.sigs is added to the package; its
                // presence alone must make inspect report Signed.
                QDir(dir_.path()).mkpath(QStringLiteral("_xmlsignatures"));
                QVERIFY(writeBytes(path(QStringLiteral("_xmlsignatures/origin.sigs")), {}));
                zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), name, QStringLiteral("_xmlsignatures/origin.sigs")});
            } else {
                // zip -d deletes the package relationships, which must be reported as Damaged.
                zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-d"), name, QStringLiteral("_rels/.rels")});
            }
            QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);
        } else if (name == QLatin1String("encrypted.docx")) {
            // Writes 512 bytes, eight given ones and 504 zeros, that are no zip; inspect must
            // report PasswordProtected for them.
            QVERIFY(writeBytes(source, QByteArray("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8) + QByteArray(504, '\0')));
        } else if (name == QLatin1String("other.fodt")) {
            // Well-formed XML whose root is not an ODF document; as .fodt it is refused as NotZip.
            QVERIFY(writeBytes(source, "<?xml version=\"1.0\"?><html><body/></html>"));
        } else if (name == QLatin1String("latin1.fodt")) {
            // Replaces the UTF-8 text of the word with single bytes that are not valid UTF-8; this
            // relies on flatOdf's text containing the word Grüße, or the file stays valid.
            QVERIFY(writeBytes(source, QByteArray(flat).replace("Grüße", "Gr\xfc\xdf" "e")));
        } else {
            // Cutting the last 10 bytes leaves the document unclosed, which must read as
            // MalformedMeta.
            QVERIFY(writeBytes(source, flat.left(flat.size() - 10)));
        }
        // inspect must report the refusal before any change is tried.
        QCOMPARE(int(inspect(source).refusal), refusal);
        const QString output = path(QStringLiteral("refused-") + name);
        try {
            changeProperties(source, output, someChanges());
            QFAIL("the change was not refused");
        } catch (const Error& e) {
            // changeProperties must throw the same refusal inspect reported, so both paths check
            // alike.
            QCOMPARE(int(e.refusal), refusal);
        }
        // A refused change leaves no output file.
        QVERIFY(!QFile::exists(output));
        // A signature keeps the document from being changed, not from being read.
        if (refusal == int(Refusal::Signed))
            QCOMPARE(readProperties(source).title, meta.title);
    }

    // What this reader and the office would read differently is refused: entities of the
    // document's own (expanded here, left out by the office) and properties that hold elements
    // (the office reads only a piece of them). Comments in a value read as the office reads them.
    void partsReadDifferently_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QByteArray>("xml");
        // An empty refused means the part is read and changed, and title is the title the office
        // would read.
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("title");
        // %1 marks where the properties go; each row fills it through the lambda below.
        const QByteArray meta = "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                                "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\"><office:meta>%1</office:meta>"
                                "</office:document-meta>";
        const QByteArray core = "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">%1</cp:coreProperties>";
        // An internal DTD declaring the entity e; any part that carries it must be refused.
        const QByteArray entity = "<!DOCTYPE root [<!ENTITY e \"expanded\">]>";
        // The outer text is copied before replace, since QByteArray::replace changes the array it
        // is called on.
        const auto in = [](const QByteArray& outer, const QByteArray& inner) { return QByteArray(outer).replace("%1", inner); };
        const QString entities = QStringLiteral("declares entities");
        const QString elements = QStringLiteral("a property holds elements");
        QTest::newRow("odt: own entity") << "entity.odt" << QByteArray("meta.xml") << entity + in(meta, "<dc:title>&e;</dc:title>")
                                         << entities << "";
        QTest::newRow("odt: element in a keyword")
            << "element.odt" << QByteArray("meta.xml") << in(meta, "<dc:title>T</dc:title><meta:keyword>a<dc:x>b</dc:x></meta:keyword>")
            << elements << "";
        // A comment inside the title is skipped and the text around it joined, so a<!-- x -->b
        // reads as ab.
        QTest::newRow("odt: comment in the title") << "comment.odt" << QByteArray("meta.xml")
                                                   << in(meta, "<dc:title>a<!-- x -->b</dc:title>") << "" << "ab";
        QTest::newRow("docx: own entity") << "entity.docx" << QByteArray("docProps/core.xml")
                                          << entity + in(core, "<dc:title>&e;</dc:title>") << entities << "";
        // A keywords element holding cp:value children must be refused, not read in part.
        QTest::newRow("docx: keywords by language")
            << "language.docx" << QByteArray("docProps/core.xml")
            << in(core, "<cp:keywords xml:lang=\"\">a<cp:value xml:lang=\"fr\">b</cp:value>c</cp:keywords>") << elements << "";
        // The entity declaration is refused in the relationships part as well, not only in the
        // core part.
        QTest::newRow("docx: entity in the relationships")
            << "rels.docx" << QByteArray("_rels/.rels")
            << entity + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>" << entities << "";
        // Each reader takes another of them: LibreOffice one part, this engine another.
        QTest::newRow("docx: two core relationships")
            << "two-cores.docx" << QByteArray("_rels/.rels")
            << QByteArray("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                          "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/other.xml\"/>"
                          "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
                          "</Relationships>")
            << "more than one core properties relationship" << "";
        // Unprefixed elements in a default namespace are read by namespace, and CDATA joins the
        // text around it, so the title reads ab.
        QTest::newRow("docx: default namespace")
            << "default.docx" << QByteArray("docProps/core.xml")
            << QByteArray("<coreProperties xmlns=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\">"
                          "<title xmlns=\"http://purl.org/dc/elements/1.1/\">a<![CDATA[b]]></title></coreProperties>")
            << "" << "ab";
        // No member: for flat ODF the DTD goes into the document itself, after its XML
        // declaration.
        QTest::newRow("fodt: own entity") << "entity.fodt" << QByteArray() << entity << entities << "";
    }

    void partsReadDifferently()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, member);
        QFETCH(QByteArray, xml);
        QFETCH(QString, refused);
        QFETCH(QString, title);
        const QString source = path(name);
        const Meta meta{QStringLiteral("T"), {}, {}, {}};
        if (name.endsWith(QLatin1String(".fodt"))) {
            QByteArray flat = flatOdf(&meta, Odf + QStringLiteral("text"));
            // The DTD is inserted right after the first ?>, the end of the XML declaration, since
            // a DOCTYPE must come before the root element.
            QVERIFY(writeBytes(source, flat.insert(flat.indexOf("?>") + 2, xml)));
        } else {
            if (name.endsWith(QLatin1String(".odt")))
                makePackage(source, meta);
            else
                makeOoxmlPackage(source, &meta);
            // The part replaced in place, by zip from a folder of its own.
            QTemporaryDir parts;
            // Makes the folders of the member's path inside parts, so that zip stores it under the
            // same name as in the package.
            QVERIFY(QDir(parts.path()).mkpath(QFileInfo(QString::fromUtf8(member)).path()));
            QVERIFY(writeBytes(parts.filePath(QString::fromUtf8(member)), xml));
            QProcess zip;
            zip.setWorkingDirectory(parts.path());
            // zip, run from parts and given an existing archive, replaces the member of that name
            // with this file.
            zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), source, QString::fromUtf8(member)});
            QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);
        }
        const QString output = path(QStringLiteral("read-") + name);
        // Accepted rows: the title reads as the office reads it, and a change must go through and
        // read back.
        if (refused.isEmpty()) {
            QCOMPARE(readProperties(source).title, title);
            changeProperties(source, output, someChanges());
            QCOMPARE(readProperties(output).title, *someChanges().title);
            return;
        }
        // inspect must name the same reason text that the change throws below.
        const Inspection inspection = inspect(source);
        QVERIFY2(inspection.reason.contains(refused), qPrintable(inspection.reason));
        try {
            changeProperties(source, output, someChanges());
            QFAIL("the change was not refused");
        } catch (const Error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(refused), e.what());
        }
        QVERIFY(!QFile::exists(output));
    }

    void flat_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("type");
        // withMeta off leaves the document without office:meta, so the change must insert the
        // element.
        QTest::addColumn<bool>("withMeta");
        QTest::addColumn<bool>("bom");
        QTest::newRow("fodt") << "fodt" << "text" << true << false;
        QTest::newRow("fods with byte-order mark") << "fods" << "spreadsheet" << true << true;
        QTest::newRow("fodp without office:meta") << "fodp" << "presentation" << false << false;
        QTest::newRow("fodg") << "fodg" << "graphics" << true << false;
    }

    void flat()
    {
        QFETCH(QString, extension);
        QFETCH(QString, type);
        QFETCH(bool, withMeta);
        QFETCH(bool, bom);
        const Meta meta{QStringLiteral("Old"), QStringLiteral("Kept"), QStringLiteral("Old comment"), {"k"}};
        QByteArray data = flatOdf(withMeta ? &meta : nullptr, Odf + type);
        // The byte-order mark goes in front of everything; the checks below then hold it as part
        // of the bytes before office:meta.
        if (bom)
            data.prepend("\xef\xbb\xbf");
        const QString source = path(QStringLiteral("flat.") + extension), output = path(QStringLiteral("flat-out.") + extension);
        QVERIFY(writeBytes(source, data));
        // The family comes from the content, .fods with a byte-order mark included.
        QCOMPARE(inspect(source).family, Family::FlatOdf);
        QCOMPARE(readProperties(source).title, withMeta ? meta.title : QString());
        const Changes changes = someChanges();
        changeProperties(source, output, changes);
        readsBack(output, changes, withMeta ? meta.subject : QString());
        // Every byte before and after office:meta is the source's.
        const QByteArray out = fileBytes(output);
        // With office:meta, begin is where the element starts; without it, it is just past the >
        // closing the root start tag, where the new element goes.
        const qsizetype begin = withMeta ? data.indexOf("<office:meta>") : data.indexOf('>', data.indexOf("<office:document")) + 1;
        // 14 is the length of </office:meta>; without office:meta the replaced span is empty, so
        // end equals begin.
        const qsizetype end = withMeta ? data.indexOf("</office:meta>") + 14 : begin;
        // Guards against a miss: without office:meta, an absent root tag would make indexOf return
        // -1 and begin 0.
        QVERIFY(begin > 0);
        QCOMPARE(out.left(begin), data.left(begin));
        // Everything after the old element must be the source's, compared from end to the source's
        // end.
        QCOMPARE(out.right(data.size() - end), data.mid(end));
        // The new element's length is what out adds over data plus the old span: with data 1000
        // bytes, begin 300, end 400 and out 1050, it is 1050 - 1000 + 400 - 300 = 150 bytes from
        // 300.
        QVERIFY(out.mid(begin, out.size() - data.size() + end - begin).startsWith("<office:meta>"));
    }

    // Long runs of plain characters (an embedded picture's base64) are read cut short: the
    // document reads, changes and is refused as it is with a short run in their place, and
    // office:meta is found at its place in the whole text.
    void flatWithLongRuns_data()
    {
        QTest::addColumn<QByteArray>("document"); // "@" stands for the run
        QTest::addColumn<bool>("accepted");
        // A declaration and the root start tag; the rows add the run and office:meta around it.
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
                                "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                                "office:mimetype=\"application/vnd.oasis.opendocument.text\">";
        const QByteArray meta = "<office:meta><dc:title>Old</dc:title></office:meta>";
        const QByteArray tail = "</office:document>";
        // An embedded run before or after office:meta, or with no office:meta at all, must not
        // keep the change from going through.
        QTest::newRow("picture before office:meta") << head + "<office:binary-data>@</office:binary-data>" + meta + tail << true;
        QTest::newRow("picture after office:meta") << head + meta + "<office:binary-data>@</office:binary-data>" + tail << true;
        QTest::newRow("in a comment") << head + "<!--@-->" + meta + tail << true;
        QTest::newRow("in the title") << head + "<office:meta><dc:title>@</dc:title></office:meta>" + tail << true;
        QTest::newRow("no office:meta") << head + "<office:binary-data>@</office:binary-data>" + tail << true;
        // Text after the root's end must be refused, long run or not.
        QTest::newRow("after the root") << head + meta + tail + "@" << false;
        // > and < inside a quoted attribute value must not be taken for markup around the run;
        // this row is refused.
        QTest::newRow("in an attribute value") << head + "<office:x office:a=\"x>@<\"/>" + meta + tail << false;
        // The mismatched tags after the run must still be found and refused.
        QTest::newRow("an error after it") << head + "<office:binary-data>@</office:binary-data>\n<a></b>" + meta + tail << false;
    }

    void flatWithLongRuns()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, accepted);
        // The run is 2402 bytes: two lines of 1200 characters, each ended by a newline.
        const QByteArray run = QByteArray("QUJD").repeated(300) + "\n" + QByteArray("QUJD").repeated(300) + "\n";
        const QByteArray whole = QByteArray(document).replace("@", run), cut = QByteArray(document).replace("@", "Q\n\n");
        // Runs parse, change, read-back check and a second parse; returns empty on success,
        // otherwise the reason or the error's text.
        const auto outcome = [](const QByteArray& data) -> QString {
            try {
                const flat::Document d = flat::parse(data);
                const Changes changes = someChanges();
                const QByteArray changed = flat::change(data, d, changes);
                // verifyChange throws when the changed bytes do not hold exactly the properties
                // the change should give.
                flat::verifyChange(data, d, changed, applied(d.properties, changes));
                // The changed document is parsed anew and its properties must equal the source's
                // with the changes applied.
                if (!(flat::parse(changed).properties == applied(d.properties, changes)))
                    return QStringLiteral("reads back otherwise");
                return QString();
            } catch (const Error& e) {
                return QString::fromUtf8(e.what());
            }
        };
        const QString reason = outcome(whole);
        // The outcome, message text included, must be the same for the long and the short run, so
        // no message may depend on the run's length or position.
        QCOMPARE(reason, outcome(cut));
        // Accepted rows must give an empty reason; refused rows print theirs on failure.
        QVERIFY2(reason.isEmpty() == accepted, qPrintable(reason));
        // In the title row the title must be the whole 2402-byte run, not a cut piece of it.
        if (document.contains("<dc:title>@"))
            QCOMPARE(flat::parse(whole).properties.title, QString::fromLatin1(run));
    }

    // The read-back of a flat change accepts the change as made and nothing else: no byte
    // outside office:meta may differ, and the new element must be whole and hold the values.
    void flatReadBack_data()
    {
        // from is replaced by to at its first place in the changed output; an empty from leaves
        // the output as the engine made it.
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("as changed") << QByteArray() << QByteArray() << true;
        // One byte changed before office:meta must be caught; the next row does the same after it.
        QTest::newRow("a byte before office:meta") << QByteArray("office:version") << QByteArray("office:versiom") << false;
        QTest::newRow("a byte after office:meta") << QByteArray("<office:text>") << QByteArray("<office:texu>") << false;
        // The closing tag turned into an opening one leaves the element unclosed.
        QTest::newRow("the element left open") << QByteArray("</office:meta>") << QByteArray("<office:meta>") << false;
        // A comment opened before dc:title and never closed hides the rest of the document.
        QTest::newRow("a comment left open") << QByteArray("<dc:title>") << QByteArray("<!--<dc:title>") << false;
        // A keyword value changed inside an otherwise whole element must still be caught.
        QTest::newRow("another value") << QByteArray("eins") << QByteArray("drei") << false;
    }

    void flatReadBack()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(bool, accepted);
        const Meta meta{QStringLiteral("Old"), QStringLiteral("Kept"), QStringLiteral("Old comment"), {"k"}};
        // A flat text document with all four properties, so the change replaces an existing
        // office:meta.
        const QByteArray data = flatOdf(&meta, Odf + QStringLiteral("text"));
        const flat::Document document = flat::parse(data);
        const Changes changes = someChanges();
        QByteArray changed = flat::change(data, document, changes);
        if (!from.isEmpty()) {
            // The text to alter must be in the output, or the row would silently test the
            // unaltered bytes.
            QVERIFY(changed.contains(from));
            changed.replace(changed.indexOf(from), from.size(), to);
        }
        try {
            // Only the rows meant to pass may return here; a refusal must throw with NotStored and
            // nothing else.
            flat::verifyChange(data, document, changed, applied(document.properties, changes));
            QVERIFY(accepted);
        } catch (const Error& e) {
            QVERIFY(!accepted);
            QCOMPARE(int(e.refusal), int(Refusal::NotStored));
        }
    }
};

// Runs every slot with a QCoreApplication and no GUI; the moc include that follows is needed for
// the Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(TestFormats)
#include "test_formats.moc"
