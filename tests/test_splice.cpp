// The package engine's output is the source's own bytes: on real and crafted packages, every
// byte outside the changed parts' entries and the directory's changed fields is the same, and
// Python's zipfile and libzip read the output as they read the source. Built twice: test_splice
// needs no office; test_splice_office (HV_SPLICE_OFFICE_VIEW) also has a real office read each
// output alike and makes a document of its own.
#include "OfficeFixtures.h"
#include "Packages.h"
#include "package/MetaXml.h"
#include "package/Ooxml.h"
#include "package/Package.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <map>

using namespace package;

namespace {

const QString TextType = QStringLiteral("application/vnd.oasis.opendocument.text");
const QString TemplateType = QStringLiteral("application/vnd.oasis.opendocument.text-template");

// Paths of the helper scripts kept in the tests' source folder.
QString script(const char* name) { return QStringLiteral(HV_TESTS_DIR "/") + QLatin1String(name); }

// Runs Debian's python3 (where python3-docx is installed; another python3 may come first on
// the path) with the arguments; what it said.
QString python(const QStringList& arguments, bool* ok)
{
    QProcess p;
    // Standard error is merged with standard output, so the text returned for a failure message
    // includes the script's errors.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"), arguments);
    *ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAll());
}

// Every member as libzip reads it (its CRC checked as it is read); empty when it does not open.
std::map<QByteArray, QByteArray> libzipContents(const QString& path)
{
    std::map<QByteArray, QByteArray> contents;
    int code = 0;
    // ZIP_CHECKCONS has libzip check the archive's consistency on opening. An archive that fails
    // this gives an empty map, which callers read as "did not open".
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!z)
        return contents;
    for (zip_int64_t i = 0, n = zip_get_num_entries(z, 0); i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        QByteArray data(qsizetype(st.size), '\0');
        char probe;
        // A member counts as whole only if exactly st.size bytes are read and a further one-byte
        // read returns 0. The stream is thus read to its end, not merely for the size the
        // directory states.
        const bool whole = f && zip_fread(f, data.data(), st.size) == zip_int64_t(st.size) && zip_fread(f, &probe, 1) == 0;
        if (f)
            zip_fclose(f);
        // Keyed by name, so a name that appears twice keeps the last member read. A member that
        // cannot be read fully is marked with a fixed text instead of its bytes.
        contents[st.name] = whole ? data : QByteArray("(unreadable)");
    }
    zip_close(z);
    return contents;
}

} // namespace

class TestSplice : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
#if HV_SPLICE_OFFICE_VIEW
    // Created on first use by office(), so rows that never ask for an office start none.
    std::unique_ptr<OfficeForTest> office_;
    office::Office& office()
    {
        if (!office_)
            office_ = std::make_unique<OfficeForTest>();
        return **office_;
    }
    // The view is written through a text file inside the shared temporary folder.
    OfficeView officeView(const QString& path) { return ::officeView(office(), path, dir_.filePath(QStringLiteral("view.txt"))); }
#endif

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void cleanupTestCase()
    {
#if HV_SPLICE_OFFICE_VIEW
        // The office is released here, before the test object and its temporary folder go away.
        office_.reset();
#endif
    }

    void everyOtherByteKept_data()
    {
        QTest::addColumn<QString>("made"); // how: by splice_make.py, or as named in the case
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("changed"); // the members that may change
        // Whether a real office is asked to read the output, used only in the build with
        // HV_SPLICE_OFFICE_VIEW.
        QTest::addColumn<bool>("officeReads");
        const QStringList meta{QStringLiteral("meta.xml")};
        QTest::newRow("UT, ux and NTFS extra fields") << "extras" << "extras.odt" << meta << true;
        QTest::newRow("data descriptors") << "descriptors" << "descriptors.odt" << meta << true;
        QTest::newRow("ZIP64 sizes in local headers") << "zip64" << "zip64.odt" << meta << true;
        QTest::newRow("entry and archive comments") << "comments" << "comments.odt" << meta << true;
        QTest::newRow("odd DOS dates") << "dates" << "dates.odt" << meta << true;
        QTest::newRow("larger than held in memory") << "large" << "large.odt" << meta << false;
        QTest::newRow("stored text, deflated picture") << "methods" << "methods.odt" << meta << true;
        // LibreOffice 7.4 reads no ZIP64 directory.
        QTest::newRow("ZIP64 throughout") << "zip64-end" << "zip64-end.odt" << meta << false;
        QTest::newRow("ZIP64 with 8-byte descriptors") << "zip64-descriptors" << "zip64-descriptors.odt" << meta << false;
        QTest::newRow("Info-ZIP's zip, extra fields kept") << "zip" << "infozip.odt" << meta << true;
        QTest::newRow("python-docx") << "docx" << "python.docx" << QStringList{"docProps/core.xml"} << true;
        // A spreadsheet with no core properties part: adding one also changes the package
        // relationships and the content types.
        QTest::newRow("core part added") << "xlsx" << "nocore.xlsx"
                                         << QStringList{"docProps/core.xml", "_rels/.rels", "[Content_Types].xml"} << false;
        // A template made a document: the mimetype member and the manifest change as well as
        // meta.xml.
        QTest::newRow("template retyped") << "template" << "template.ott"
                                          << QStringList{"meta.xml", "mimetype", "META-INF/manifest.xml"} << true;
#if HV_SPLICE_OFFICE_VIEW
        QTest::newRow("made by LibreOffice") << "office" << "office.odt" << meta << true;
#endif
    }

    // Makes each row's package, changes only its title into a new file, then proves through two
    // zip readers that every byte outside the named members is unchanged.
    void everyOtherByteKept()
    {
        QFETCH(QString, made);
        QFETCH(QString, name);
        QFETCH(QStringList, changed);
        QFETCH(bool, officeReads);
        const QString source = dir_.filePath(name);
        const bool retype = made == QLatin1String("template");
        // A retyped template is written with an ".odt" name, since the output is a document.
        const QString output = dir_.filePath(QStringLiteral("out-") + (retype ? QStringLiteral("template.odt") : name));
        bool ok = true;
        if (made == QLatin1String("zip")) {
            // Info-ZIP's zip without -X: UT and ux fields in every member.
            makePackage(source, Meta{QStringLiteral("Old"), {}, {}, {}});
            // The bytes as makePackage wrote them, kept only to prove the rezipped package differs
            // from them.
            QByteArray stripped = fileBytes(source);
            QTemporaryDir unpacked;
            QProcess unzip;
            unzip.start(QStringLiteral("unzip"), {QStringLiteral("-q"), source, QStringLiteral("-d"), unpacked.path()});
            QVERIFY(unzip.waitForFinished() && unzip.exitCode() == 0);
            QFile::remove(source);
            QProcess zip;
            zip.setWorkingDirectory(unpacked.path());
            // Positional arguments: the second "sh" becomes $0 and the source path becomes $1.
            // mimetype is stored uncompressed (-0) and added first, then every other file is added
            // recursively without it.
            zip.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("zip -q -0 \"$1\" mimetype && zip -q -r \"$1\" . -x mimetype"),
                                            QStringLiteral("sh"), source});
            QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);
            QVERIFY(fileBytes(source).contains("UT") && fileBytes(source) != stripped);
        } else if (made == QLatin1String("xlsx")) {
            // A null meta gives a package with no core properties part, as the row's name says.
            makeOoxmlPackage(source, nullptr);
        } else if (made == QLatin1String("office")) {
#if HV_SPLICE_OFFICE_VIEW
            makeDocument(office(), source, office::Writer8, Meta{QStringLiteral("Old"), QStringLiteral("S"), {}, {QStringLiteral("k")}});
#endif
        } else {
            const QString said = python({script("splice_make.py"), made, source}, &ok);
            QVERIFY2(ok, qPrintable(said));
        }
        // The output name must not already exist when changeProperties writes it.
        QFile::remove(output);
        Changes changes;
        changes.title = QStringLiteral("Spliced");
        changes.asDocument = retype;
        changeProperties(source, output, changes);
        QCOMPARE(readProperties(output).title, QStringLiteral("Spliced"));

        // Byte for byte, and as Python's zipfile reads it.
        const QString said = python(QStringList{script("splice_check.py"), source, output} + changed, &ok);
        QVERIFY2(ok, qPrintable(said));
        // As libzip reads it.
        const std::map<QByteArray, QByteArray> before = libzipContents(source), after = libzipContents(output);
        QVERIFY(!after.empty());
        // Every member of the source that may not change must be in the output with the same
        // decompressed bytes.
        for (const auto& [member, data] : before)
            if (!changed.contains(QString::fromUtf8(member))) {
                QVERIFY2(after.count(member), member.constData());
                QVERIFY2(after.at(member) == data, member.constData());
            }
        // Every member of the output must read whole, including the changed ones.
        for (const auto& [member, data] : after)
            QVERIFY2(data != "(unreadable)", member.constData());
        // The properties part changes in the changed element's bytes and nowhere else.
        for (const QByteArray& part : {QByteArray("meta.xml"), QByteArray("docProps/core.xml")})
            if (before.count(part) && before.at(part).contains("<dc:title>Old</dc:title>")) {
                QByteArray expected = before.at(part);
                expected.replace("<dc:title>Old</dc:title>", "<dc:title>Spliced</dc:title>");
                QCOMPARE(after.at(part), expected);
            }
        // A relationship or content type added: inserted, every other byte kept.
        for (const QByteArray& part : {QByteArray("_rels/.rels"), QByteArray("[Content_Types].xml")})
            if (changed.contains(QString::fromUtf8(part)) && before.count(part)) {
                // head is the common prefix and tail the common suffix, capped so the two never
                // overlap in was. head + tail == was.size() means was is is with one run cut out.
                // For example, was "ab" and is "aXb" give head 1 and tail 1.
                const QByteArray &was = before.at(part), &is = after.at(part);
                qsizetype head = 0, tail = 0;
                while (head < was.size() && was[head] == is[head])
                    ++head;
                while (tail < was.size() - head && was[was.size() - 1 - tail] == is[is.size() - 1 - tail])
                    ++tail;
                QVERIFY2(head + tail == was.size() && is.size() > was.size(), part.constData());
            }
        if (retype) {
            // The manifest changes in its media type and nowhere else.
            QByteArray manifest = before.at("META-INF/manifest.xml");
            manifest.replace(TemplateType.toUtf8(), TextType.toUtf8());
            QCOMPARE(after.at("META-INF/manifest.xml"), manifest);
            // The mimetype member must hold only the text media type.
            QCOMPARE(after.at("mimetype"), TextType.toUtf8());
        }
#if HV_SPLICE_OFFICE_VIEW
        if (officeReads) {
            // The office must see the same text in the output as in the source, and the new title.
            const OfficeView view = officeView(output);
            QCOMPARE(view.text, officeView(source).text);
            QCOMPARE(view.info.title, QStringLiteral("Spliced"));
        }
#else
        Q_UNUSED(officeReads);
#endif
    }

    // The rewritten properties part is proven by reading its changed elements alone, where
    // they are whole elements in place; anything else is read whole. A proof from the edits
    // never accepts bytes that are not what the rewrite made.
    void changedPartReadFromItsEdits_data()
    {
        // part is the properties XML itself, core selects the OOXML core reader over the ODF meta
        // reader, and fromEdits says whether the edits alone can prove the result.
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<bool>("core");
        QTest::addColumn<bool>("fromEdits");
        // The ODF meta root with the office, meta and dc namespaces bound, shared by the first
        // rows.
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta "
                                "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                                "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
                                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";
        const QByteArray tail = "</office:document-meta>";
        QTest::newRow("replaced and added") << head + "<office:meta><dc:title>Old</dc:title><meta:generator>G</meta:generator>"
                                                      "</office:meta>" + tail << false << true;
        QTest::newRow("twice, empty, kept") << head + "<office:meta><dc:title/><dc:subject>S</dc:subject><dc:title>B</dc:title>"
                                                      "<meta:keyword>a</meta:keyword><meta:keyword>b</meta:keyword></office:meta>" + tail
                                            << false << true;
        // Here the office namespace uses the prefix o and dc is not bound at all, so the title
        // element must be added with its own binding.
        QTest::newRow("prefix not bound") << QByteArray("<?xml version=\"1.0\"?><o:document-meta "
                                                        "xmlns:o=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">"
                                                        "<o:meta>\n  <o:x/>\n</o:meta></o:document-meta>")
                                          << false << true;
        // With an empty or absent office:meta, the changes are not in place as whole elements, so
        // the part must be read whole.
        QTest::newRow("empty office:meta") << head + "<office:meta/>" + tail << false << false;
        QTest::newRow("no office:meta") << head + tail << false << false;
        QTest::newRow("core.xml") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<cp:coreProperties "
                                               "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                                               "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Old</dc:title>"
                                               "<cp:keywords>a; b</cp:keywords></cp:coreProperties>")
                                  << true << true;
    }

    // Reads each part, rewrites it, then checks that both the read from edits and a full read give
    // the expected properties. Only the rows marked fromEdits may be proven from the edits alone,
    // and none after tampering.
    void changedPartReadFromItsEdits()
    {
        QFETCH(QByteArray, part);
        QFETCH(bool, core);
        QFETCH(bool, fromEdits);
        Changes changes;
        // The title needs escaping for "&", "<" and ">", and carries a non-ASCII letter and a
        // carriage return.
        changes.title = QStringLiteral("Tïtle & <more>\r");
        changes.keywords = QStringList{QStringLiteral("x"), QStringLiteral("y")};
        changes.description = QStringLiteral("C");
        // The map is filled by the first read and then used by the rewrite and by every read of
        // the changed bytes.
        xml::PartMap map;
        const Properties was = core ? ooxml::readCore(part, &map) : xml::readMeta(part, &map);
        std::vector<xml::PartEdit> edits;
        const QByteArray changed = core ? ooxml::rewriteCore(part, changes, &map, &edits) : xml::rewriteMeta(part, changes, &map, &edits);
        const auto read = [&](const QByteArray& bytes, const std::vector<xml::PartEdit>& made) {
            return core ? ooxml::readChangedCore(part, map, made, bytes) : xml::readChangedMeta(part, map, made, bytes);
        };
        // The expected result is the old properties with the changes applied.
        const Properties expected = applied(was, changes);
        QCOMPARE(read(changed, edits), expected);
        QCOMPARE(core ? ooxml::readCore(changed) : xml::readMeta(changed), expected);
        const auto proven = [&](const QByteArray& bytes, const std::vector<xml::PartEdit>& made) {
            // Every property kind the changes touch: the three dc elements, plus keywords in the
            // core namespace for OOXML or keyword in the meta namespace for ODF.
            std::vector<xml::PropertyKind> all;
            for (const char* name : {"title", "subject", "description"})
                all.emplace_back(QStringLiteral("http://purl.org/dc/elements/1.1/"), QLatin1StringView(name));
            all.emplace_back(core ? QStringLiteral("http://schemas.openxmlformats.org/package/2006/metadata/core-properties")
                                  : QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:meta:1.0"),
                             QLatin1StringView(core ? "keywords" : "keyword"));
            return xml::changedProperties(part, map, made, bytes, all).has_value();
        };
        QCOMPARE(proven(changed, edits), fromEdits);
        if (!fromEdits)
            return;
        // A byte outside the edits, the end, or an edit's element changed alike in both: not proven.
        QByteArray other = changed;
        // The byte after the first '>' (the end of the XML declaration) lies outside every edit.
        other[other.indexOf('>') + 1] = 'X';
        QVERIFY(!proven(other, edits));
        QVERIFY(!proven(changed + " ", edits));
        // Each pair is applied alike to one edit's text and to the bytes: a renamed title element,
        // or a child element added after the description "C". The bytes and edits then agree, yet
        // neither may be proven.
        for (const auto& [from, to] : {std::pair<QByteArray, QByteArray>("title>", "titel>"), {"C<", "C<b/><"}}) {
            std::vector<xml::PartEdit> altered = edits;
            QByteArray bytes = changed;
            bool any = false;
            for (xml::PartEdit& e : altered)
                if (e.text.contains(from)) {
                    const QByteArray text = QByteArray(e.text).replace(from, to);
                    // Every occurrence of the edit's text in the bytes is replaced. Only the first
                    // edit that contains the pattern is altered, because of the break.
                    bytes.replace(e.text, text);
                    e.text = text;
                    any = true;
                    break;
                }
            // Fails the test if no edit contained the pattern, so the alteration was really made.
            QVERIFY(any);
            QVERIFY2(!proven(bytes, altered), bytes.constData());
        }
    }

    // A properties part in another encoding than UTF-8 is refused, not written with UTF-8 in it.
    void otherEncodingRefused()
    {
        const QString source = dir_.filePath(QStringLiteral("latin1.odt")), output = dir_.filePath(QStringLiteral("out-latin1.odt"));
        bool ok = true;
        // The helper script makes a package whose properties part is not in UTF-8. Reading it
        // still gives the accented title.
        const QString said = python({script("splice_make.py"), QStringLiteral("latin1"), source}, &ok);
        QVERIFY2(ok, qPrintable(said));
        QCOMPARE(readProperties(source).title, QStringLiteral("Café"));
        const QByteArray bytes = fileBytes(source);
        Changes changes;
        changes.title = QStringLiteral("Crème");
        try {
            changeProperties(source, output, changes);
            // Reached only if changeProperties returned without throwing.
            QFAIL("changed");
        } catch (const Error& e) {
            // The refusal must be MalformedMeta, and the message must name the encoding.
            QCOMPARE(int(e.refusal), int(Refusal::MalformedMeta));
            QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("not in UTF-8")), e.what());
        }
        // After the refusal, no output file may exist, and the source must keep every byte.
        QVERIFY(!QFile::exists(output));
        QCOMPARE(fileBytes(source), bytes);
    }
};

QTEST_GUILESS_MAIN(TestSplice)
#include "test_splice.moc"
