// The package engine on packages made by the office and by hand. Every member but meta.xml must
// come out exactly as stored, the properties must read back, and one real office must read the
// result with the same text and the new properties.
#include "OfficeFixtures.h"
#include "Packages.h"
#include "office/Instances.h"
#include "office/Keywords.h"
#include "package/Package.h"
#include "test_package_texts.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>

#include <zip.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace package;

namespace {

const QString TextType = QStringLiteral("application/vnd.oasis.opendocument.text");
const QString TemplateType = QStringLiteral("application/vnd.oasis.opendocument.text-template");

// A member as stored: its raw (compressed) bytes and the directory's facts about it.
struct Member {
    QByteArray name;
    quint32 crc = 0;
    quint64 size = 0, compressedSize = 0;
    int method = 0;
    QByteArray raw;
};

std::vector<Member> members(const QString& path)
{
    std::vector<Member> result;
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!z)
        qFatal("cannot open %s as a package", qPrintable(path));
    for (zip_int64_t i = 0, n = zip_get_num_entries(z, 0); i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        Member m{st.name, st.crc, st.size, st.comp_size, st.comp_method, {}};
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), ZIP_FL_COMPRESSED);
        m.raw.resize(qsizetype(st.comp_size));
        if (!f || zip_fread(f, m.raw.data(), st.comp_size) != zip_int64_t(st.comp_size))
            qFatal("cannot read %s of %s", st.name, qPrintable(path));
        zip_fclose(f);
        result.push_back(std::move(m));
    }
    zip_close(z);
    return result;
}

QByteArray memberText(const QString& path, const char* name)
{
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    QByteArray data;
    if (!z)
        return data;
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) == 0) {
        zip_file_t* f = zip_fopen(z, name, 0);
        data.resize(qsizetype(st.size));
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
    }
    zip_close(z);
    return data;
}

// A package by hand: mimetype first and stored, the rest deflated, in the given order.
void writePackage(const QString& path, const std::vector<std::pair<QByteArray, QByteArray>>& entries)
{
    QFile::remove(path);
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &code);
    QVERIFY(z);
    std::vector<QByteArray> keep; // libzip reads the buffers when it closes
    for (const auto& [name, data] : entries) {
        keep.push_back(data);
        zip_source_t* s = zip_source_buffer(z, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        const zip_int64_t i = zip_file_add(z, name.constData(), s, ZIP_FL_ENC_UTF_8);
        QVERIFY(i >= 0);
        const bool stored = name == "mimetype" || name.endsWith(".png");
        // Fastest deflate: a member that were compressed again (at the default level) would differ.
        zip_set_file_compression(z, zip_uint64_t(i), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
    }
    QCOMPARE(zip_close(z), 0);
}

// Replaces or adds members of an existing package (order kept, new ones at the end).
void editPackage(const QString& from, const QString& to, const std::vector<std::pair<QByteArray, QByteArray>>& changed,
                 const QList<QByteArray>& removed = {})
{
    std::vector<std::pair<QByteArray, QByteArray>> entries;
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(from).constData(), ZIP_RDONLY, &code);
    QVERIFY(z);
    for (zip_int64_t i = 0, n = zip_get_num_entries(z, 0); i < n; ++i) {
        const QByteArray name = zip_get_name(z, zip_uint64_t(i), 0);
        if (!removed.contains(name))
            entries.emplace_back(name, memberText(from, name.constData()));
    }
    zip_close(z);
    for (const auto& [name, data] : changed) {
        auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == name; });
        if (it != entries.end())
            it->second = data;
        else
            entries.emplace_back(name, data);
    }
    writePackage(to, entries);
}

// Noise compresses badly, like a photo.
QByteArray noisePng(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random->generate() | 0xff000000u);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}







// The XML tokens of a text, with attributes and declarations in a fixed order.
QStringList canonical(const QByteArray& xml)
{
    QStringList tokens;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        QString token = r.tokenString() + QLatin1Char(' ') + r.qualifiedName().toString() + QLatin1Char(' ') + r.text().toString();
        QStringList attributes;
        for (const QXmlStreamAttribute& a : r.attributes())
            attributes << a.qualifiedName().toString() + QLatin1Char('=') + a.value().toString();
        for (const QXmlStreamNamespaceDeclaration& d : r.namespaceDeclarations())
            attributes << d.prefix().toString() + QLatin1Char('=') + d.namespaceUri().toString();
        attributes.sort();
        tokens << token + attributes.join(QLatin1Char(' '));
    }
    if (r.hasError())
        tokens << r.errorString();
    return tokens;
}

struct OfficeView {
    QString text;
    office::DocumentInfo info;
};

} // namespace

class TestPackage : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    std::unique_ptr<OfficeForTest> office_;
    QString fixture(const QString& name) const { return dir_.filePath(name); }

    // The office loads path, reads its properties and stores its text.
    OfficeView officeView(const QString& path)
    {
        office::Office& o = **office_;
        o.obtainServiceManager();
        o.createInstance(QStringLiteral("com.sun.star.frame.Desktop"));
        const office::DocumentRef document =
            o.loadComponentFromURL(office::fileUrl(path), QStringLiteral("_blank"), 0, {});
        OfficeView view;
        view.info = o.documentInfo(document);
        const QString txt = dir_.filePath(QStringLiteral("view.txt"));
        QFile::remove(txt);
        o.executeDispatch(o.frameOf(document), office::SaveAs, QString(), 0,
                          {{"URL", office::fileUrl(txt)}, {"FilterName", QStringLiteral("Text (encoded)")},
                           {"FilterOptions", QStringLiteral("UTF8,LF,,,")}});
        o.close(document, true);
        view.text = QString::fromUtf8(fileBytes(txt));
        return view;
    }

    // The office stores a flat XML document as a package.
    void officePackage(const QString& name, const QByteArray& flat)
    {
        const QString fodt = fixture(name + QStringLiteral(".fodt"));
        QVERIFY(writeBytes(fodt, flat));
        office::Office& o = **office_;
        o.obtainServiceManager();
        o.createInstance(QStringLiteral("com.sun.star.frame.Desktop"));
        const office::DocumentRef document = o.loadComponentFromURL(office::fileUrl(fodt), QStringLiteral("_blank"), 0, {});
        o.executeDispatch(o.frameOf(document), office::SaveAs, QString(), 0,
                          {{"URL", office::fileUrl(fixture(name))}, {"FilterName", office::Writer8}});
        o.close(document, true);
    }

    // Every member but those named is stored exactly as in the source, in the same order.
    static void sameMembers(const QString& source, const QString& output, const QList<QByteArray>& changed)
    {
        const std::vector<Member> in = members(source), out = members(output);
        QList<QByteArray> inNames, outNames;
        for (const Member& m : in)
            inNames << m.name;
        for (const Member& m : out)
            if (!(m.name == "meta.xml" && !inNames.contains("meta.xml")))
                outNames << m.name;
        QCOMPARE(outNames, inNames);
        for (const Member& a : in) {
            if (changed.contains(a.name))
                continue;
            const Member& b = *std::find_if(out.begin(), out.end(), [&](const Member& m) { return m.name == a.name; });
            QVERIFY2(a.crc == b.crc && a.size == b.size && a.method == b.method && a.raw == b.raw, a.name.constData());
        }
        // The media type is the first member's name and bytes, uncompressed, as ODF readers look for it.
        const QByteArray head = fileBytes(output).left(38 + 46);
        QCOMPARE(head.mid(30, 8), QByteArray("mimetype"));
        QVERIFY(head.mid(38).startsWith("application/vnd.oasis.opendocument.text"));
        QCOMPARE(out.front().method, int(ZIP_CM_STORE));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        ::umask(022);
        office_ = std::make_unique<OfficeForTest>();
        const QByteArray png = noisePng(60, 60).toBase64();
        officePackage(QStringLiteral("pictures.odt"),
                      flatXml("<dc:title>Pictures</dc:title><meta:keyword>photo</meta:keyword>"
                              "<meta:user-defined meta:name=\"Camera\">X1</meta:user-defined>",
                              "<text:p>Two pictures.<draw:frame draw:name=\"a\" text:anchor-type=\"as-char\" svg:width=\"2cm\" "
                              "svg:height=\"2cm\"><draw:image><office:binary-data>" + png +
                                  "</office:binary-data></draw:image></draw:frame><draw:frame draw:name=\"b\" "
                                  "text:anchor-type=\"as-char\" svg:width=\"1cm\" svg:height=\"1cm\"><draw:image>"
                                  "<office:binary-data>" + noisePng(30, 20).toBase64() +
                                  "</office:binary-data></draw:image></draw:frame></text:p>"));
        officePackage(QStringLiteral("tracked.odt"),
                      flatXml("<dc:subject>Tracked</dc:subject>",
                              "<text:tracked-changes><text:changed-region text:id=\"ct1\"><text:insertion><office:change-info>"
                              "<dc:creator>Ann</dc:creator><dc:date>2024-01-01T10:00:00</dc:date></office:change-info>"
                              "</text:insertion></text:changed-region></text:tracked-changes>"
                              "<text:p>Before <text:change-start text:change-id=\"ct1\"/>inserted<text:change-end "
                              "text:change-id=\"ct1\"/> after.</text:p>"));
        officePackage(QStringLiteral("fields.odt"),
                      flatXml("<dc:description>Fields</dc:description>",
                              "<text:variable-decls><text:variable-decl office:value-type=\"string\" text:name=\"v\"/>"
                              "</text:variable-decls><text:p>Page <text:page-number text:select-page=\"current\">1"
                              "</text:page-number>, fixed date <text:date text:date-value=\"2024-05-01\" text:fixed=\"true\">"
                              "2024-05-01</text:date>, variable <text:variable-set text:name=\"v\" office:value-type=\"string\">"
                              "val</text:variable-set>.</text:p>"));
        makeDocument(**office_, fixture(QStringLiteral("template.ott")), QStringLiteral("writer8_template"),
                     Meta{QStringLiteral("Template"), QStringLiteral("S"), QStringLiteral("D"), {QStringLiteral("t1")}});
        makeDocument(**office_, fixture(QStringLiteral("password.odt")), office::Writer8, Meta{QStringLiteral("Secret"), {}, {}, {}},
                     {{"Password", QStringLiteral("secret")}});
        // The office's own meaning of an empty value: the property is gone from meta.xml.
        makeDocument(**office_, fixture(QStringLiteral("empty.odt")), office::Writer8,
                     Meta{QString(), QStringLiteral("S"), QString(), {}});

        // By hand: a form with an image control, other prefixes, no meta.xml, signed, malformed.
        writePackage(fixture(QStringLiteral("form.odt")),
                     {{"mimetype", TextType.toUtf8()},
                      {"content.xml", FormContent},
                      {"meta.xml", PrefixedMeta},
                      {"Pictures/form.png", noisePng(40, 40)},
                      {"META-INF/manifest.xml",
                       manifestXml(TextType.toUtf8(), " <manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>\n"
                                                      " <manifest:file-entry manifest:full-path=\"Pictures/form.png\" manifest:media-type=\"image/png\"/>\n")}});
        writePackage(fixture(QStringLiteral("nometa.odt")),
                     {{"mimetype", TextType.toUtf8()}, {"content.xml", ContentXml}, {"META-INF/manifest.xml", manifestXml(TextType.toUtf8(), {})}});
        editPackage(fixture(QStringLiteral("pictures.odt")), fixture(QStringLiteral("signed.odt")),
                    {{"META-INF/documentsignatures.xml", "<document-signatures/>"}});
        editPackage(fixture(QStringLiteral("pictures.odt")), fixture(QStringLiteral("malformed.odt")),
                    {{"meta.xml", "<office:document-meta><office:meta><dc:title>unclosed"}});
    }

    void cleanupTestCase() { office_.reset(); if (qEnvironmentVariableIsSet("HV_KEEP")) dir_.setAutoRemove(false), qInfo("%s", qPrintable(dir_.path())); }

    void officeClearsByRemoving()
    {
        const QByteArray meta = memberText(fixture(QStringLiteral("empty.odt")), "meta.xml");
        QVERIFY(meta.contains("<dc:subject>S</dc:subject>"));
        QVERIFY(!meta.contains("dc:title"));
        QVERIFY(!meta.contains("dc:description"));
        QVERIFY(!meta.contains("meta:keyword"));
    }

    void change_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("setTitle");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("setKeywords");
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<bool>("setDescription");
        QTest::addColumn<QString>("description");
        const QString umlauts = QStringLiteral("Grüße, Žluťoučký kůň — 日本語 & <tags> \"quoted\"");
        QTest::newRow("pictures") << "pictures.odt" << true << "New title" << true << " a , b,, c d ,e " << false << "";
        QTest::newRow("tracked") << "tracked.odt" << true << umlauts << false << "" << true << "Line one\nLine two";
        QTest::newRow("fields") << "fields.odt" << false << "" << true << umlauts << true << "";
        QTest::newRow("form, other prefixes") << "form.odt" << true << "" << true << "x, y" << true << "Note";
        QTest::newRow("no meta.xml") << "nometa.odt" << true << "Added" << true << "one" << false << "";
        QTest::newRow("tabs and line ends") << "fields.odt" << true << "Tab\there " << false << "" << true << "CR LF\r\nCR\rend";
        QTest::newRow("template kept") << "template.ott" << true << "T" << false << "" << false << "";
    }

    void change()
    {
        QFETCH(QString, name);
        QFETCH(bool, setTitle);
        QFETCH(QString, title);
        QFETCH(bool, setKeywords);
        QFETCH(QString, keywords);
        QFETCH(bool, setDescription);
        QFETCH(QString, description);
        const QString source = fixture(name);
        const QString output = fixture(QStringLiteral("out-") + name);
        const QByteArray sourceBytes = fileBytes(source);
        Changes changes;
        if (setTitle)
            changes.title = title;
        if (setKeywords)
            changes.keywords = office::keywordsFromText(keywords);
        if (setDescription)
            changes.description = description;
        Properties expected = readProperties(source);
        if (setTitle)
            expected.title = title;
        if (setKeywords)
            expected.keywords = office::keywordsFromText(keywords);
        if (setDescription)
            expected.description = description;

        changeProperties(source, output, changes);

        QCOMPARE(fileBytes(source), sourceBytes);
        sameMembers(source, output, {"meta.xml", "META-INF/manifest.xml"});
        if (name != QLatin1String("nometa.odt"))
            sameMembers(source, output, {"meta.xml"});
        const Properties got = readProperties(output);
        QCOMPARE(got.title, expected.title);
        QCOMPARE(got.subject, expected.subject);
        QCOMPARE(got.keywords, expected.keywords);
        QCOMPARE(got.description, expected.description);
        const Meta independent = readMeta(output);
        if (!name.startsWith(QLatin1String("form"))) // the form's meta.xml uses other prefixes
            QCOMPARE(independent.title, expected.title);
        // Clearing removes the element, as the office does.
        const QByteArray meta = memberText(output, "meta.xml");
        if (setDescription && description.isEmpty())
            QVERIFY(!meta.contains("description"));
        if (name == QLatin1String("nometa.odt"))
            QVERIFY(memberText(output, "META-INF/manifest.xml")
                        .contains("<manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>"));
        QCOMPARE(QFileInfo(output).permissions(), QFileInfo(source).permissions());

        const OfficeView before = officeView(source), after = officeView(output);
        QCOMPARE(after.text, before.text);
        QVERIFY(!after.text.isEmpty() || name.endsWith(QLatin1String(".ott")));
        QCOMPARE(after.info.title, expected.title);
        QCOMPARE(after.info.subject, expected.subject);
        QCOMPARE(after.info.keywords, expected.keywords);
        QCOMPARE(after.info.description, expected.description);
    }

    // Everything in meta.xml but the changed properties is kept, prefixes and declarations included.
    void metaRewrittenInPlace()
    {
        const QString output = fixture(QStringLiteral("prefixed-out.odt"));
        Changes changes;
        changes.title = QStringLiteral("New");
        changes.keywords = QStringList{QStringLiteral("a"), QStringLiteral("b")};
        changes.description = QStringLiteral("Added <note>");
        changeProperties(fixture(QStringLiteral("form.odt")), output, changes);
        QCOMPARE(QString::fromUtf8(memberText(output, "meta.xml")), QString::fromUtf8(PrefixedMetaChanged));
        // Nothing to change: meta.xml too is copied as stored.
        const QString same = fixture(QStringLiteral("unchanged.odt"));
        changeProperties(fixture(QStringLiteral("pictures.odt")), same, Changes{});
        sameMembers(fixture(QStringLiteral("pictures.odt")), same, {});
    }

    void templateStoredAsText()
    {
        const QString source = fixture(QStringLiteral("template.ott"));
        const QString output = fixture(QStringLiteral("template-as-text.odt"));
        Changes changes;
        changes.subject = QStringLiteral("From a template");
        changes.asDocument = true;
        changeProperties(source, output, changes);
        QCOMPARE(inspect(source).mediaType, TemplateType);
        QCOMPARE(inspect(output).mediaType, TextType);
        QCOMPARE(memberText(output, "mimetype"), TextType.toUtf8());
        QByteArray manifest = memberText(source, "META-INF/manifest.xml");
        manifest.replace(TemplateType.toUtf8(), TextType.toUtf8());
        QCOMPARE(canonical(memberText(output, "META-INF/manifest.xml")), canonical(manifest));
        sameMembers(source, output, {"meta.xml", "mimetype", "META-INF/manifest.xml"});
        QCOMPARE(readProperties(output).title, QStringLiteral("Template"));
        QCOMPARE(officeView(output).info.subject, QStringLiteral("From a template"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("reason");
        QTest::newRow("password") << "password.odt" << int(Refusal::PasswordProtected) << "protected by a password";
        QTest::newRow("signed") << "signed.odt" << int(Refusal::Signed) << "break the signature";
        QTest::newRow("malformed meta.xml") << "malformed.odt" << int(Refusal::MalformedMeta) << "meta.xml is malformed";
        QTest::newRow("not a zip") << "plain.odt" << int(Refusal::NotZip) << "not an ODF package";
        QTest::newRow("missing") << "missing.odt" << int(Refusal::Unreadable) << "does not exist";
        QTest::newRow("database") << "base.odb" << int(Refusal::NotTextDocument)
                                  << "not an ODF document of a type the engine changes (its type is \"application/vnd.oasis.opendocument.base\")";
    }

    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(int, refusal);
        QFETCH(QString, reason);
        if (name == QLatin1String("base.odb"))
            writePackage(fixture(name), {{"mimetype", "application/vnd.oasis.opendocument.base"}, {"content.xml", ContentXml}});
        if (name == QLatin1String("plain.odt"))
            QVERIFY(writeBytes(fixture(name), "plain text, no package"));
        const Inspection inspection = inspect(fixture(name));
        QCOMPARE(int(inspection.refusal), refusal);
        QVERIFY2(inspection.reason.contains(reason), qPrintable(inspection.reason));
        const QString output = fixture(QStringLiteral("refused.odt"));
        Changes changes;
        changes.title = QStringLiteral("T");
        try {
            changeProperties(fixture(name), output, changes);
            QFAIL("the change was not refused");
        } catch (const Error& e) {
            QCOMPARE(int(e.refusal), refusal);
        }
        QVERIFY(!QFile::exists(output));
        QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral(".~*")}, QDir::Hidden | QDir::Files), QStringList());
    }

    // A value that XML cannot hold is not stored, and nothing is left behind.
    void unstorableValue()
    {
        const QString output = fixture(QStringLiteral("control.odt"));
        Changes changes;
        changes.title = QStringLiteral("bell \a");
        try {
            changeProperties(fixture(QStringLiteral("pictures.odt")), output, changes);
            QFAIL("stored");
        } catch (const Error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("The title holds a control character that a document cannot store."));
        }
        QVERIFY(!QFile::exists(output));
        QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral(".~*")}, QDir::Hidden | QDir::Files), QStringList());
    }

    // Storing over itself replaces the source by a verified copy and keeps the file's mode.
    void overItself()
    {
        const QString path = fixture(QStringLiteral("self.odt"));
        QFile::remove(path);
        QVERIFY(QFile::copy(fixture(QStringLiteral("pictures.odt")), path));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        Changes changes;
        changes.subject = QStringLiteral("Same file");
        changeProperties(path, path, changes);
        sameMembers(fixture(QStringLiteral("pictures.odt")), path, {"meta.xml"});
        QCOMPARE(readProperties(path).subject, QStringLiteral("Same file"));
        QCOMPARE(readProperties(path).title, QStringLiteral("Pictures"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
        // A new output gets the user's default mode.
        const QString fresh = fixture(QStringLiteral("fresh.odt"));
        changeProperties(path, fresh, changes);
        QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0644));
    }

    void droppedMediaByContent()
    {
        const QString source = fixture(QStringLiteral("pictures.odt"));
        QCOMPARE(droppedMedia(source, fixture(QStringLiteral("out-pictures.odt"))), QStringList());
        // The office's own store keeps these pictures (under other names, perhaps).
        const QString stored = fixture(QStringLiteral("office-stored.odt"));
        office::Office& o = **office_;
        const office::DocumentRef document = o.loadComponentFromURL(office::fileUrl(source), QStringLiteral("_blank"), 0, {});
        o.executeDispatch(o.frameOf(document), office::SaveAs, QString(), 0,
                          {{"URL", office::fileUrl(stored)}, {"FilterName", office::Writer8}});
        o.close(document, true);
        QCOMPARE(droppedMedia(source, stored), QStringList());

        QStringList pictures;
        for (const Member& m : members(source))
            if (m.name.startsWith("Pictures/"))
                pictures << QString::fromUtf8(m.name);
        QCOMPARE(pictures.size(), 2);
        QList<QByteArray> gone{pictures[0].toUtf8()};
        const QString lost = fixture(QStringLiteral("lost-one.odt"));
        editPackage(source, lost, {}, gone);
        QCOMPARE(droppedMedia(source, lost), QStringList{pictures[0]});
        // Renamed but the same bytes counts as kept; changed bytes do not.
        const QString renamed = fixture(QStringLiteral("renamed.odt"));
        editPackage(source, renamed, {{"Pictures/other.png", memberText(source, pictures[0].toUtf8().constData())}}, gone);
        QCOMPARE(droppedMedia(source, renamed), QStringList());
        const QString changed = fixture(QStringLiteral("changed.odt"));
        editPackage(source, changed, {{pictures[1].toUtf8(), noisePng(5, 5)}});
        QCOMPARE(droppedMedia(source, changed), QStringList{pictures[1]});
        QCOMPARE(droppedMedia(source, fixture(QStringLiteral("nothing-here.odt"))), pictures);
        QCOMPARE(droppedMedia(fixture(QStringLiteral("tracked.odt.fodt")), lost), QStringList());

        // An embedded object: the office writes its XML streams anew on every store, so they
        // count as kept while the object's folder is there; its other members go by content.
        const QString withObject = fixture(QStringLiteral("object.odt"));
        editPackage(source, withObject, {{"Object 1/content.xml", "<chart/>"}, {"Object 1/data.bin", "binary"},
                                         {"ObjectReplacements/Object 1", "replacement"}});
        const QString rewritten = fixture(QStringLiteral("object-rewritten.odt"));
        editPackage(withObject, rewritten, {{"Object 1/content.xml", "<chart version=\"2\"/>"}});
        QCOMPARE(droppedMedia(withObject, rewritten), QStringList());
        const QString redrawn = fixture(QStringLiteral("object-redrawn.odt"));
        editPackage(withObject, redrawn, {{"ObjectReplacements/Object 1", "drawn anew"}});
        QCOMPARE(droppedMedia(withObject, redrawn), QStringList());
        QCOMPARE(droppedMedia(withObject, source),
                 (QStringList{"Object 1/content.xml", "Object 1/data.bin", "ObjectReplacements/Object 1"}));
    }

    // The guard on the office route: a picture that the office drops when it stores (one that
    // nothing in the text shows) makes the store fail, and nothing takes the output's name.
    void officeRouteGuard()
    {
        const QString source = fixture(QStringLiteral("unshown-picture.odt"));
        const QByteArray manifest = memberText(fixture(QStringLiteral("pictures.odt")), "META-INF/manifest.xml");
        QByteArray listed = manifest;
        listed.replace("</manifest:manifest>", "<manifest:file-entry manifest:full-path=\"Pictures/unshown.png\" "
                                               "manifest:media-type=\"image/png\"/></manifest:manifest>");
        editPackage(fixture(QStringLiteral("pictures.odt")), source,
                    {{"Pictures/unshown.png", noisePng(9, 9)}, {"META-INF/manifest.xml", listed}});

        office::UnoOfficeOptions options = testOfficeOptions(1);
        options.verifyStored = requireMediaKept;
        std::unique_ptr<office::Office> guarded = office::makeUnoOffice(options);
        const QString output = fixture(QStringLiteral("guarded/out.odt"));
        QVERIFY(QDir().mkpath(QFileInfo(output).absolutePath()));
        const office::DocumentRef document =
            guarded->loadComponentFromURL(office::fileUrl(source), QStringLiteral("_blank"), 0, {});
        QString failure;
        try {
            guarded->executeDispatch(guarded->frameOf(document), office::SaveAs, QString(), 0,
                                     {{"URL", office::fileUrl(output)}, {"FilterName", office::Writer8}});
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        guarded->close(document, true);
        guarded.reset();
        QDir(office::officeProfileFolder(options.instance)).removeRecursively();
        QVERIFY2(failure.contains(QStringLiteral("the office dropped 1 picture of this document; nothing was stored")),
                 qPrintable(failure));
        QCOMPARE(QDir(QFileInfo(output).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // A full file system: nothing under the final name, no temporary left, an old file intact.
    void diskFull()
    {
        const QString mountPoint = fixture(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(mountPoint));
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("cannot mount a small file system here");
        struct Unmount {
            QString path;
            ~Unmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
        } unmount{mountPoint};
        const QString big = fixture(QStringLiteral("big.odt"));
        editPackage(fixture(QStringLiteral("pictures.odt")), big, {{"Pictures/big.png", noisePng(200, 200)}});
        Changes changes;
        changes.title = QStringLiteral("Full");
        const QString output = mountPoint + QStringLiteral("/big.odt");
        QVERIFY_THROWS_EXCEPTION(Error, changeProperties(big, output, changes));
        QCOMPARE(QDir(mountPoint).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(writeBytes(output, "old"));
        QVERIFY_THROWS_EXCEPTION(Error, changeProperties(big, output, changes));
        QCOMPARE(fileBytes(output), QByteArray("old"));
        QCOMPARE(QDir(mountPoint).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"big.odt"});
    }

    // A store killed half-way leaves nothing under the final name and the source as it was.
    void killed()
    {
        const QString big = fixture(QStringLiteral("huge.odt"));
        editPackage(fixture(QStringLiteral("pictures.odt")), big, {{"Pictures/huge.png", QByteArray(120 << 20, 'x')}});
        const QByteArray before = fileBytes(big);
        const QString output = fixture(QStringLiteral("killed.odt"));
        for (const QString& target : {output, big}) {
            QProcess helper;
            helper.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--change-title-as-any"), big, target});
            QVERIFY(helper.waitForStarted());
            // Killed once its temporary file is there.
            QElapsedTimer waited;
            waited.start();
            while (QDir(dir_.path()).entryList({QStringLiteral(".~*")}, QDir::Hidden | QDir::Files).isEmpty() &&
                   helper.state() == QProcess::Running && waited.elapsed() < 30000)
                QThread::msleep(1);
            helper.kill();
            helper.waitForFinished();
            QVERIFY(!QFile::exists(output));
            QCOMPARE(fileBytes(big), before);
            for (const QString& left : QDir(dir_.path()).entryList({QStringLiteral(".~*")}, QDir::Hidden | QDir::Files))
                QFile::remove(dir_.filePath(left));
        }
    }

    // A folder the user may not write to (run as an unprivileged user: root writes anywhere).
    void readOnlyFolder()
    {
        QTemporaryDir shared(QStringLiteral("/tmp/hv-package-XXXXXX"));
        QVERIFY(shared.isValid());
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 0755) == 0);
        const QString source = shared.filePath(QStringLiteral("in.odt"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("pictures.odt")), source));
        QVERIFY(::chmod(QFile::encodeName(source).constData(), 0644) == 0);
        for (const QString& output : {shared.filePath(QStringLiteral("out.odt")), source}) {
            QProcess helper;
            helper.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                                     QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                                                     QStringLiteral("--change-title"), source, output});
            QVERIFY(helper.waitForFinished(60000));
            if (helper.exitCode() == 3)
                QSKIP("cannot run a process as an unprivileged user here");
            QCOMPARE(helper.exitCode(), 2); // refused with a reason
            QVERIFY2(helper.readAllStandardOutput().contains("Permission denied"), "the reason names the cause");
        }
        QCOMPARE(QDir(shared.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"in.odt"});
        QCOMPARE(fileBytes(source), fileBytes(fixture(QStringLiteral("pictures.odt"))));
    }
};

// "--change-title source output": one change in a process of its own, not as root (for the
// permission tests); "--change-title-as-any" as whoever runs it.
int main(int argc, char** argv)
{
    if (argc == 4 && (QByteArray(argv[1]) == "--change-title" || QByteArray(argv[1]) == "--change-title-as-any")) {
        if (::geteuid() == 0 && QByteArray(argv[1]) == "--change-title")
            return 3;
        Changes changes;
        changes.title = QStringLiteral("T");
        try {
            changeProperties(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), changes);
            return 0;
        } catch (const Error& e) {
            std::printf("%s\n", e.what());
            return 2;
        }
    }
    QApplication app(argc, argv);
    TestPackage test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_package.moc"
