// The package engine on packages made by hand. Every member but meta.xml must come out exactly
// as stored and the properties must read back. Built twice: test_package needs no office;
// test_package_office (HV_PACKAGE_OFFICE_VIEW) also has one real office read every result with
// the same text and the new properties, and checks the office's own stores.
#include "Images.h"
#include "OfficeFixtures.h"
#include "OneCaseFails.h"
#include "Packages.h"
#include "Unprivileged.h"
#include "KeywordCases.h"
#include "office/Instances.h"
#include "office/Leftovers.h"
#include "shell/Keywords.h"
#include "package/MediaGuard.h"
#include "package/Package.h"
#include "package/ZipCheck.h"
#include "test_package_texts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>

#include <zip.h>

#include <functional>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace package;

namespace {

const QString TextType = QStringLiteral("application/vnd.oasis.opendocument.text");
const QString TemplateType = QStringLiteral("application/vnd.oasis.opendocument.text-template");

void writeFile(const QString& path, const QByteArray& data)
{
    QVERIFY2(writeBytes(path, data), qPrintable(path));
}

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

// A ZIP file written byte by byte, so that its headers can say what no ZIP library writes.
// Members are stored uncompressed; each tweak makes one header disagree with the others.
struct RawMember {
    RawMember(QByteArray name, QByteArray data) : name(std::move(name)), data(std::move(data)) {}
    QByteArray name, data;
    QByteArray localName;               // the local header's name, when it differs
    QByteArray localExtra, centralExtra;
    quint32 centralCrcXor = 0;          // the directory's CRC, spoiled
    quint32 crcXor = 0;                 // both headers' CRC, spoiled (the data is damaged)
    qint64 centralSizeDelta = 0;        // the directory's (both) sizes, spoiled in both headers when localToo
    bool localToo = false;
    bool descriptor = false;            // sizes and CRC in a data descriptor after the data
    bool zip64 = false;                 // sizes and offset in ZIP64 fields
    bool zip64Central = true;           // in the directory too (not only in the local header)
    bool deflated = false;              // compressed, not stored
    int offsetOf = -1;                  // the directory points at another member's local header
    quint16 localFlagsXor = 0;          // the local header's flags, spoiled
    int localMethod = -1;               // the local header's method, when it differs
    int method = -1;                    // both headers' method, for data as given (neither stored nor deflated)
    bool localCrcZero = false;          // the local header's CRC left 0 (without a descriptor too)
    bool descriptorSignature = true;    // the descriptor begins with its optional signature
    quint16 diskStart = 0;              // the disk the directory says the member starts on
    QByteArray comment;                 // the directory entry's comment
    QByteArray centralExtraAfter;       // directory extra fields after the ZIP64 field
};

// The end of a ZIP file written byte by byte: each field can say what no ZIP library writes.
struct RawEnd {
    quint16 disk = 0, directoryDisk = 0; // the end record's disk numbers
    int countDelta = 0;                  // both its member counts, spoiled
    quint32 locatorDisk = 0, locatorDisks = 1;
    quint32 zip64Disk = 0, zip64DirectoryDisk = 0;
    int zip64OnDiskDelta = 0;            // the ZIP64 record's count on this disk, spoiled
    QByteArray beforeDirectory;          // bytes between the last member and the directory
    QByteArray betweenEndRecords;        // bytes between the ZIP64 end record and its locator
};

quint32 crc32Of(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put(QByteArray& b, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.append(char((value >> (8 * i)) & 0xff));
}

QByteArray zip64Extra(std::initializer_list<quint64> values)
{
    QByteArray e;
    put(e, 0x0001, 2);
    put(e, values.size() * 8, 2);
    for (quint64 v : values)
        put(e, v, 8);
    return e;
}

QByteArray unicodePathExtra(const QByteArray& name)
{
    QByteArray e;
    put(e, 0x7075, 2);
    put(e, 5 + name.size(), 2);
    put(e, 1, 1);
    put(e, crc32Of(name), 4);
    return e + name;
}

// prefix goes before the first member; shifted: the directory's offsets count it (as when a
// file is prepended and the offsets mended), else they count from the first member.
QByteArray rawZip(const std::vector<RawMember>& members, const QByteArray& prefix = {}, bool shifted = true,
                  const QByteArray& comment = {}, bool zip64End = false, const RawEnd& end = {})
{
    QByteArray file = prefix, directory;
    std::vector<quint64> offsets;
    const quint64 base = shifted ? 0 : quint64(prefix.size());
    // Raw deflate: zlib's stream without Qt's length, zlib's header and its checksum.
    const auto stored = [](const RawMember& m) {
        if (!m.deflated)
            return m.data;
        const QByteArray z = qCompress(m.data);
        return z.mid(6, z.size() - 10);
    };
    for (const RawMember& m : members) {
        offsets.push_back(quint64(file.size()) - base);
        const quint32 crc = crc32Of(m.data) ^ m.crcXor;
        const QByteArray body = stored(m);
        const quint64 size = quint64(qint64(m.data.size()) + (m.localToo ? m.centralSizeDelta : 0));
        const quint64 packed = quint64(qint64(body.size()) + (m.localToo ? m.centralSizeDelta : 0));
        const QByteArray name = m.localName.isNull() ? m.name : m.localName;
        const QByteArray extra = m.localExtra + (m.zip64 ? zip64Extra({size, packed}) : QByteArray());
        put(file, 0x04034b50, 4);
        put(file, m.zip64 ? 45 : 20, 2);
        put(file, (0x0800 | (m.descriptor ? 0x0008 : 0)) ^ m.localFlagsXor, 2);
        put(file, m.localMethod >= 0 ? m.localMethod : m.method >= 0 ? m.method : m.deflated ? 8 : 0, 2);
        put(file, 0x5a210000, 4);           // 2025-01-01
        put(file, m.descriptor || m.localCrcZero ? 0 : crc, 4);
        put(file, m.descriptor ? 0 : (m.zip64 ? 0xffffffffu : packed), 4);
        put(file, m.descriptor ? 0 : (m.zip64 ? 0xffffffffu : size), 4);
        put(file, name.size(), 2);
        put(file, extra.size(), 2);
        file += name + extra + body;
        if (m.descriptor) {
            if (m.descriptorSignature)
                put(file, 0x08074b50, 4);
            put(file, crc, 4);
            put(file, packed, m.zip64 ? 8 : 4);
            put(file, size, m.zip64 ? 8 : 4);
        }
    }
    for (size_t i = 0; i < members.size(); ++i) {
        const RawMember& m = members[i];
        const quint64 size = quint64(qint64(m.data.size()) + m.centralSizeDelta);
        const quint64 packed = quint64(qint64(stored(m).size()) + m.centralSizeDelta);
        const quint64 offset = offsets[size_t(m.offsetOf >= 0 ? m.offsetOf : int(i))];
        const bool wide = m.zip64 && m.zip64Central;
        const QByteArray extra = m.centralExtra + (wide ? zip64Extra({size, packed, offset}) : QByteArray()) + m.centralExtraAfter;
        put(directory, 0x02014b50, 4);
        put(directory, 0x031e, 2);
        put(directory, m.zip64 ? 45 : 20, 2);
        put(directory, 0x0800 | (m.descriptor ? 0x0008 : 0), 2);
        put(directory, m.method >= 0 ? m.method : m.deflated ? 8 : 0, 2);
        put(directory, 0x5a210000, 4);
        put(directory, crc32Of(m.data) ^ m.crcXor ^ m.centralCrcXor, 4);
        put(directory, wide ? 0xffffffffu : packed, 4);
        put(directory, wide ? 0xffffffffu : size, 4);
        put(directory, m.name.size(), 2);
        put(directory, extra.size(), 2);
        put(directory, m.comment.size(), 2);
        put(directory, m.diskStart, 2);
        put(directory, 0, 2);
        put(directory, quint64(0100644) << 16, 4);
        put(directory, wide ? 0xffffffffu : offset, 4);
        directory += m.name + extra + m.comment;
    }
    file += end.beforeDirectory;
    const quint64 directoryOffset = quint64(file.size()) - base;
    file += directory;
    if (zip64End) {
        const quint64 record = quint64(file.size()) - base;
        put(file, 0x06064b50, 4);
        put(file, 44, 8);
        put(file, 45, 2);
        put(file, 45, 2);
        put(file, end.zip64Disk, 4);
        put(file, end.zip64DirectoryDisk, 4);
        put(file, members.size() + end.zip64OnDiskDelta, 8);
        put(file, members.size(), 8);
        put(file, directory.size(), 8);
        put(file, directoryOffset, 8);
        file += end.betweenEndRecords;
        put(file, 0x07064b50, 4);
        put(file, end.locatorDisk, 4);
        put(file, record, 8);
        put(file, end.locatorDisks, 4);
    }
    put(file, 0x06054b50, 4);
    put(file, end.disk, 2);
    put(file, end.directoryDisk, 2);
    put(file, zip64End ? 0xffff : members.size() + end.countDelta, 2);
    put(file, zip64End ? 0xffff : members.size() + end.countDelta, 2);
    put(file, zip64End ? 0xffffffffu : quint64(directory.size()), 4);
    put(file, zip64End ? 0xffffffffu : directoryOffset, 4);
    put(file, comment.size(), 2);
    return file + comment;
}

const QByteArray RawManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:"
    "xmlns:manifest:1.0\" manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" manifest:media-type="
    "\"application/vnd.oasis.opendocument.text\"/><manifest:file-entry manifest:full-path=\"content.xml\" "
    "manifest:media-type=\"text/xml\"/><manifest:file-entry manifest:full-path=\"Other/other.xml\" "
    "manifest:media-type=\"text/xml\"/></manifest:manifest>";

QByteArray rawContent(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content xmlns:office=\"urn:oasis:names:tc:"
           "opendocument:xmlns:office:1.0\" xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "office:version=\"1.2\"><office:body><office:text><text:p>" + body +
           "</text:p></office:text></office:body></office:document-content>";
}

// mimetype, content.xml ("Body"), an extra member, the manifest; each with the given tweak.
std::vector<RawMember> rawMembers(const std::function<void(std::vector<RawMember>&)>& tweak = {})
{
    std::vector<RawMember> m{{"mimetype", "application/vnd.oasis.opendocument.text"},
                             {"content.xml", rawContent("Body")},
                             {"Other/other.xml", rawContent("Other body")},
                             {"META-INF/manifest.xml", RawManifest}};
    if (tweak)
        tweak(m);
    return m;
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

// A picture as the body shows it.
QByteArray pictureFrame(const QByteArray& name, const QByteArray& link, const QByteArray& size)
{
    return "<draw:frame draw:name=\"" + name + "\" text:anchor-type=\"as-char\" svg:width=\"" + size + "\" svg:height=\""
         + size + "\"><draw:image xlink:href=\"" + link + "\" xlink:type=\"simple\" xlink:show=\"embed\" "
           "xlink:actuate=\"onLoad\"/></draw:frame>";
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString fixture(const QString& name) const { return dir_.filePath(name); }

    // A package by hand, as the office stores the flat document: its meta and body as members,
    // each picture (name, bytes) a member of its own that the body links to. Beside it (name.fodt)
    // the same document as one flat XML file.
    void handPackage(const QString& name, const QByteArray& meta, const QByteArray& body,
                     const std::vector<std::pair<QByteArray, QByteArray>>& pictures = {}, const QString& type = TextType)
    {
        writeFile(fixture(name + QStringLiteral(".fodt")), flatXml(meta, body, type.toUtf8()));
        QByteArray listed = " <manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>\n";
        std::vector<std::pair<QByteArray, QByteArray>> entries{
            {"mimetype", type.toUtf8()},
            {"content.xml", memberXml("document-content", "<office:body><office:text>" + body + "</office:text></office:body>")},
            {"meta.xml", memberXml("document-meta", "<office:meta>" + meta + "</office:meta>")}};
        for (const auto& [member, bytes] : pictures) {
            entries.emplace_back(member, bytes);
            listed += " <manifest:file-entry manifest:full-path=\"" + member + "\" manifest:media-type=\"image/png\"/>\n";
        }
        entries.emplace_back("META-INF/manifest.xml", manifestXml(type.toUtf8(), listed));
        writePackage(fixture(name), entries);
    }

#if HV_PACKAGE_OFFICE_VIEW
    std::unique_ptr<OfficeForTest> office_;
    // Started on first use: a case run again as another user does not start one.
    office::Office& office()
    {
        if (!office_)
            office_ = std::make_unique<OfficeForTest>();
        return **office_;
    }

    // The office loads path, reads its properties and stores its text.
    OfficeView officeView(const QString& path) { return ::officeView(office(), path, dir_.filePath(QStringLiteral("view.txt"))); }
#endif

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

    // A change of source, to output and in place, is refused as damaged with reason; the
    // source stays byte-identical and nothing is left behind.
    void refusedAsDamaged(const QString& source, const QString& output, const QString& reason)
    {
        const QByteArray bytes = fileBytes(source);
        Changes changes;
        changes.title = QStringLiteral("T");
        for (const QString& target : {output, source}) {
            try {
                changeProperties(source, target, changes);
                QFAIL("the change was not refused");
            } catch (const Error& e) {
                QCOMPARE(int(e.refusal), int(Refusal::Damaged));
                QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
            }
            QCOMPARE(fileBytes(source), bytes);
            QVERIFY(!QFile::exists(output));
        }
        QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral(".~*")}, QDir::Hidden | QDir::Files), QStringList());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        ::umask(022);
        handPackage(QStringLiteral("pictures.odt"),
                    "<dc:title>Pictures</dc:title><meta:keyword>photo</meta:keyword>"
                    "<meta:user-defined meta:name=\"Camera\">X1</meta:user-defined>",
                    "<text:p>Two pictures." + pictureFrame("a", "Pictures/a.png", "2cm") + pictureFrame("b", "Pictures/b.png", "1cm")
                        + "</text:p>",
                    {{"Pictures/a.png", noisePng(60, 60)}, {"Pictures/b.png", noisePng(30, 20)}});
        handPackage(QStringLiteral("tracked.odt"), "<dc:subject>Tracked</dc:subject>",
                    "<text:tracked-changes><text:changed-region text:id=\"ct1\"><text:insertion><office:change-info>"
                    "<dc:creator>Ann</dc:creator><dc:date>2024-01-01T10:00:00</dc:date></office:change-info>"
                    "</text:insertion></text:changed-region></text:tracked-changes>"
                    "<text:p>Before <text:change-start text:change-id=\"ct1\"/>inserted<text:change-end "
                    "text:change-id=\"ct1\"/> after.</text:p>");
        handPackage(QStringLiteral("fields.odt"), "<dc:description>Fields</dc:description>",
                    "<text:variable-decls><text:variable-decl office:value-type=\"string\" text:name=\"v\"/>"
                    "</text:variable-decls><text:p>Page <text:page-number text:select-page=\"current\">1"
                    "</text:page-number>, fixed date <text:date text:date-value=\"2024-05-01\" text:fixed=\"true\">"
                    "2024-05-01</text:date>, variable <text:variable-set text:name=\"v\" office:value-type=\"string\">"
                    "val</text:variable-set>.</text:p>");
        handPackage(QStringLiteral("template.ott"),
                    "<dc:title>Template</dc:title><dc:subject>S</dc:subject><meta:keyword>t1</meta:keyword>"
                    "<dc:description>D</dc:description>",
                    "<text:p/>", {}, TemplateType);
        // Encrypted as the office encrypts: the manifest says how, the member is no XML.
        writePackage(fixture(QStringLiteral("password.odt")),
                     {{"mimetype", TextType.toUtf8()}, {"content.xml", noisePng(8, 8)}, {"META-INF/manifest.xml", EncryptedManifest}});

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
        editPackage(fixture(QStringLiteral("malformed.odt")), fixture(QStringLiteral("signed-malformed.odt")),
                    {{"META-INF/documentsignatures.xml", "<document-signatures/>"}});
    }

    void init() { oneCaseFails::entered(); }

    void cleanupTestCase()
    {
#if HV_PACKAGE_OFFICE_VIEW
        office_.reset();
#endif
        if (qEnvironmentVariableIsSet("HV_KEEP")) dir_.setAutoRemove(false), qInfo("%s", qPrintable(dir_.path()));
    }

#if HV_PACKAGE_OFFICE_VIEW
    // The office's own meaning of an empty value: the property is gone from meta.xml.
    void officeClearsByRemoving()
    {
        makeDocument(office(), fixture(QStringLiteral("empty.odt")), office::Writer8,
                     Meta{QString(), QStringLiteral("S"), QString(), {}});
        const QByteArray meta = memberText(fixture(QStringLiteral("empty.odt")), "meta.xml");
        QVERIFY(meta.contains("<dc:subject>S</dc:subject>"));
        QVERIFY(!meta.contains("dc:title"));
        QVERIFY(!meta.contains("dc:description"));
        QVERIFY(!meta.contains("meta:keyword"));
    }
#endif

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
            changes.keywords = keywordsFromText(keywords);
        if (setDescription)
            changes.description = description;
        Properties expected = readProperties(source);
        if (setTitle)
            expected.title = title;
        if (setKeywords)
            expected.keywords = keywordsFromText(keywords);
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

#if HV_PACKAGE_OFFICE_VIEW
        const OfficeView before = officeView(source), after = officeView(output);
        QCOMPARE(after.text, before.text);
        QVERIFY(!after.text.isEmpty() || name.endsWith(QLatin1String(".ott")));
        QCOMPARE(after.info.title, expected.title);
        QCOMPARE(after.info.subject, expected.subject);
        QCOMPARE(after.info.keywords, expected.keywords);
        QCOMPARE(after.info.description, expected.description);
#endif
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
        QCOMPARE(readProperties(output).subject, QStringLiteral("From a template"));
#if HV_PACKAGE_OFFICE_VIEW
        QCOMPARE(officeView(output).info.subject, QStringLiteral("From a template"));
#endif
    }

    // Packages that ZIP readers could read differently are refused with a plain reason and left
    // byte-identical, in place too; consistent ones (ZIP64, data descriptors, a member whose
    // data alone is damaged) are changed, and the office reads the same body in both.
    void craftedPackages_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refusal"); // empty: changed
        QTest::addColumn<bool>("officeReads"); // else Python's zipfile is the second reader
        using M = std::vector<RawMember>;
        const QByteArray plain = rawZip(rawMembers());
        QTest::newRow("plain") << plain << "" << true;
        QTest::newRow("data descriptors") << rawZip(rawMembers([](M& m) { for (auto& x : m) if (x.name != "mimetype") x.descriptor = true; })) << "" << true;
        QTest::newRow("zip64 sizes in local headers")
            << rawZip(rawMembers([](M& m) { for (auto& x : m) if (x.name != "mimetype") x.zip64 = true, x.zip64Central = false; })) << "" << true;
        // LibreOffice 7.4 reads no ZIP64 directory.
        QTest::newRow("zip64 throughout") << rawZip(rawMembers([](M& m) { for (auto& x : m) x.zip64 = true; }), {}, true, {}, true) << "" << false;
        QTest::newRow("zip64 with descriptors") << rawZip(rawMembers([](M& m) { m[1].zip64 = m[1].descriptor = true; }), {}, true, {}, true) << "" << false;
        QTest::newRow("archive comment") << rawZip(rawMembers(), {}, true, "a comment") << "" << true;
        QTest::newRow("unicode path of its own name") << rawZip(rawMembers([](M& m) { m[1].centralExtra = unicodePathExtra("content.xml"); })) << "" << true;
        // Its data alone is damaged, and the headers agree: the output holds the very bytes
        // (the office does not read that member).
        QTest::newRow("damaged data only") << rawZip(rawMembers([](M& m) { m[2].deflated = true; m[2].crcXor = 1; })) << "" << true;
        QTest::newRow("deflated members") << rawZip(rawMembers([](M& m) { for (auto& x : m) x.deflated = x.name != "mimetype"; })) << "" << true;

        QTest::newRow("data before the first member") << rawZip(rawMembers(), "MZ stub of another program") << "data before its first member" << false;
        QTest::newRow("data before, offsets unshifted") << rawZip(rawMembers(), "MZ stub of another program", false) << "not where its end record says" << false;
        QTest::newRow("bytes after the end") << plain + "trailing" << "bytes follow its end record" << false;
        QTest::newRow("two packages in one file")
            << rawZip(rawMembers([](M& m) { m[1].data = rawContent("Hidden"); })) + rawZip(rawMembers([](M& m) { m[1].data = rawContent("Shown"); }))
            << "more than one end record" << false;
        QTest::newRow("an end record in the comment") << rawZip(rawMembers(), {}, true, "PK\x05\x06" + QByteArray(18, '\0')) << "more than one end record" << false;
        QTest::newRow("directory CRC differs") << rawZip(rawMembers([](M& m) { m[1].centralCrcXor = 1; })) << "another CRC" << false;
        QTest::newRow("directory size differs") << rawZip(rawMembers([](M& m) { m[1].centralSizeDelta = -3; })) << "another size" << false;
        QTest::newRow("sizes lie in both headers") << rawZip(rawMembers([](M& m) { m[1].centralSizeDelta = 40; m[1].localToo = true; })) << "overlap" << false;
        QTest::newRow("local name differs") << rawZip(rawMembers([](M& m) { m[1].localName = "Other/other.xml"; })) << "is named \"Other/other.xml\" in its local header" << false;
        QTest::newRow("unicode path names another member")
            << rawZip(rawMembers([](M& m) { m[1].centralExtra = unicodePathExtra("Other/other.xml"); m[2].centralExtra = unicodePathExtra("content.xml"); }))
            << "carries a second name" << false;
        QTest::newRow("unicode path in the local header") << rawZip(rawMembers([](M& m) { m[1].localExtra = unicodePathExtra("x.xml"); })) << "carries a second name" << false;
        QTest::newRow("two members with one name") << rawZip(rawMembers([](M& m) { m[2].name = "content.xml"; })) << "two members are named \"content.xml\"" << false;
        QTest::newRow("two entries, one body") << rawZip(rawMembers([](M& m) { m[2].offsetOf = 1; m[2].data = m[1].data; m[2].name = m[1].name + "2"; })) << "is named \"content.xml\" in its local header" << false;
        QTest::newRow("a name that climbs") << rawZip(rawMembers([](M& m) { m[2].name = "../other.xml"; })) << "is not a plain path" << false;
        QTest::newRow("a folder beside its part") << rawZip(rawMembers([](M& m) { m.insert(m.begin() + 2, {"content.xml/", ""}); }))
                                                  << "the folder \"content.xml/\" is named as its part" << false;
        QTest::newRow("a folder instead of its part") << rawZip(rawMembers([](M& m) { m.push_back({"meta.xml/", ""}); }))
                                                      << "the folder \"meta.xml/\" is named as its part \"meta.xml\"" << false;
        QTest::newRow("a member named as a folder") << rawZip(rawMembers([](M& m) { m.push_back({"Other", "x"}); }))
                                                    << "\"Other\" is the name of a member and of a folder" << false;
        QTest::newRow("only a media type") << rawZip({{"mimetype", "application/vnd.oasis.opendocument.text"}})
                                           << "neither a manifest nor content.xml" << false;
        QTest::newRow("malformed extra field") << rawZip(rawMembers([](M& m) { m[1].centralExtra = "\x01\x00\x10\x00"; })) << "malformed extra fields" << false;
    }

    void craftedPackages()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refusal);
        QFETCH(bool, officeReads);
        const QString source = fixture(QStringLiteral("crafted.odt")), output = fixture(QStringLiteral("crafted-out.odt"));
        QFile::remove(output);
        writeFile(source, bytes);
        Changes changes;
        changes.title = QStringLiteral("Crafted");
        if (!refusal.isEmpty()) {
            const Inspection inspection = inspect(source);
            QCOMPARE(int(inspection.refusal), int(Refusal::Damaged));
            QVERIFY2(inspection.reason.contains(refusal), qPrintable(inspection.reason));
            QVERIFY2(!inspection.reason.contains(QLatin1String("No error")), qPrintable(inspection.reason));
            refusedAsDamaged(source, output, refusal);
            // The window's and the office route's check says the same.
            QVERIFY_THROWS_EXCEPTION(Error, requireUndamaged(source));
            return;
        }
        QCOMPARE(inspect(source).reason, QString());
        changeProperties(source, output, changes);
        QCOMPARE(readProperties(output).title, QStringLiteral("Crafted"));
        QCOMPARE(inspect(output).reason, QString());
#if !HV_PACKAGE_OFFICE_VIEW
        // Without an office the second reader is always Python's zipfile.
        officeReads = false;
#endif
        if (!officeReads) {
            const auto python = [](const QString& path) {
                QProcess p;
                p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(
                    "import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read('content.xml'))"), path});
                p.waitForFinished(60000);
                return p.readAllStandardOutput();
            };
            QVERIFY(python(source).contains("<text:p>Body</text:p>"));
            QCOMPARE(python(output), python(source));
            return;
        }
#if HV_PACKAGE_OFFICE_VIEW
        const OfficeView before = officeView(source), after = officeView(output);
        QVERIFY2(before.text.contains(QLatin1String("Body")), qPrintable(before.text));
        QCOMPARE(after.text, before.text);
        QCOMPARE(after.info.title, QStringLiteral("Crafted"));
#endif
    }

    // The rarely seen fields of a ZIP file, each set or spoiled alone: what all readers read alike
    // is changed, what two readers could read differently is refused.
    void rareZipFields_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refusal"); // empty: changed
        QTest::addColumn<bool>("officeReads");
        using M = std::vector<RawMember>;
        const auto zip = [](const std::function<void(M&)>& tweak, const RawEnd& end = {}, bool zip64End = false) {
            return rawZip(rawMembers(tweak), {}, true, {}, zip64End, end);
        };
        const auto ending = [](const std::function<void(RawEnd&)>& set) {
            RawEnd end;
            set(end);
            return end;
        };
        const QByteArray endRecordLookalike = "PK\x05\x06" + QByteArray(8, '\0') + "\xff\xff\xff\xff" + QByteArray(6, '\0');
        QTest::newRow("a member's comment") << zip([](M& m) { m[1].comment = "a note"; }) << "" << false;
        QTest::newRow("descriptors without their signature")
            << zip([](M& m) { for (auto& x : m) if (x.name != "mimetype") x.descriptor = true, x.descriptorSignature = false; }) << "" << false;
        QTest::newRow("an ASCII name without the UTF-8 flag locally") << zip([](M& m) { m[1].localFlagsXor = 0x0800; }) << "" << false;
        QTest::newRow("encrypted in its local header only") << zip([](M& m) { m[1].localFlagsXor = 0x0001; }) << "another kind of entry" << false;
        QTest::newRow("another method in its local header") << zip([](M& m) { m[1].localMethod = 8; }) << "another compression method" << false;
        QTest::newRow("no CRC in its local header, no descriptor") << zip([](M& m) { m[1].localCrcZero = true; }) << "another CRC" << false;
        QTest::newRow("a member on another disk") << zip([](M& m) { m[1].diskStart = 1; }) << "spans several disks" << false;
        QTest::newRow("the end record on another disk") << zip({}, ending([](RawEnd& e) { e.disk = 1; })) << "spans several disks" << false;
        QTest::newRow("the directory on another disk") << zip({}, ending([](RawEnd& e) { e.directoryDisk = 1; })) << "spans several disks" << false;
        QTest::newRow("more members counted than listed") << zip({}, ending([](RawEnd& e) { e.countDelta = 1; })) << "does not hold as many members" << false;
        QTest::newRow("the ZIP64 locator on another disk") << zip({}, ending([](RawEnd& e) { e.locatorDisk = 1; }), true) << "spans several disks" << false;
        QTest::newRow("the ZIP64 locator counts two disks") << zip({}, ending([](RawEnd& e) { e.locatorDisks = 2; }), true) << "spans several disks" << false;
        QTest::newRow("the ZIP64 record on another disk") << zip({}, ending([](RawEnd& e) { e.zip64Disk = 1; }), true) << "spans several disks" << false;
        QTest::newRow("the ZIP64 directory on another disk") << zip({}, ending([](RawEnd& e) { e.zip64DirectoryDisk = 1; }), true) << "spans several disks" << false;
        QTest::newRow("the ZIP64 counts disagree") << zip({}, ending([](RawEnd& e) { e.zip64OnDiskDelta = 1; }), true) << "two end records disagree" << false;
        QTest::newRow("bytes between the end records") << zip({}, ending([](RawEnd& e) { e.betweenEndRecords = "junk"; }), true) << "bytes lie between its end records" << false;
        QTest::newRow("bytes before the directory") << zip({}, ending([](RawEnd& e) { e.beforeDirectory = "junk"; })) << "bytes after its last member belong to no member" << false;
        QTest::newRow("a ZIP64 field twice")
            << zip([](M& m) { m[1].zip64 = true; m[1].centralExtraAfter = zip64Extra({1, 1, 1}); }, {}, true) << "malformed extra fields" << false;
        QTest::newRow("a Unicode path field twice")
            << zip([](M& m) { m[1].centralExtra = unicodePathExtra("content.xml") + unicodePathExtra("content.xml"); }) << "malformed extra fields" << false;
        QTest::newRow("a ZIP64 end record's look-alike in a member")
            << zip([&](M& m) { m[2].data = endRecordLookalike; }) << "more than one end record" << false;
        for (const char* name : {"Other\\x.xml", "/x.xml", "./x.xml", "Other//x.xml"})
            QTest::addRow("the member name %s", name) << zip([&](M& m) { m.push_back({name, "x"}); }) << "is not a plain path" << false;
    }
    void rareZipFields() { craftedPackages(); }

    // A file named .odt or .ott that is no ODF package is damaged; other names keep their refusal.
    void namedOdfButNoPackage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("refusal");
        const QByteArray text = "Just a line of text.\n";
        QTest::newRow("text as .odt") << "text.odt" << text << int(Refusal::Damaged);
        QTest::newRow("text as .OTT") << "text.OTT" << text << int(Refusal::Damaged);
        // The office would open an empty file as a new document of its type and store that.
        QTest::newRow("empty .odt") << "empty-file.odt" << QByteArray() << int(Refusal::Damaged);
        QTest::newRow("empty .doc") << "empty-file.doc" << QByteArray() << int(Refusal::Damaged);
        QTest::newRow("zip without type as .odt") << "plain.odt" << rawZip({{"a.txt", "a"}}) << int(Refusal::Damaged);
        QTest::newRow("text as .doc") << "text.doc" << text << int(Refusal::NotZip);
        QTest::newRow("zip without type as .docx") << "plain.docx" << rawZip({{"a.txt", "a"}}) << int(Refusal::NotTextDocument);
    }

    void namedOdfButNoPackage()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, refusal);
        writeFile(fixture(name), bytes);
        const Inspection inspection = inspect(fixture(name));
        QCOMPARE(int(inspection.refusal), refusal);
        if (refusal == int(Refusal::Damaged)) {
            QVERIFY2(inspection.reason.contains(QLatin1String(bytes.isEmpty() ? "is empty (0 bytes)" : "is not an ODF package")),
                     qPrintable(inspection.reason));
            QVERIFY_THROWS_EXCEPTION(Error, requireUndamaged(fixture(name)));
        } else {
            requireUndamaged(fixture(name));
        }
    }

#if HV_PACKAGE_OFFICE_VIEW
    // LibreOffice's own comma rule, measured: its RTF import splits a keyword text with the
    // function that its properties dialog and .uno:SetDocumentProperties use.
    void keywordsAsTheOfficeSplitsThem()
    {
        int n = 0;
        for (const auto& [text, expected] : keywordCases()) {
            const QString rtf = fixture(QStringLiteral("keywords%1.rtf").arg(n++));
            writeFile(rtf, "{\\rtf1\\ansi{\\info{\\keywords " + rtfText(text) + "}}\\pard Body\\par}");
            office::Office& o = office();
            o.obtainServiceManager();
            o.createInstance(QStringLiteral("com.sun.star.frame.Desktop"));
            const office::DocumentRef document = o.loadComponentFromURL(office::fileUrl(rtf), QStringLiteral("_blank"), 0, {});
            const QStringList measured = o.documentInfo(document).keywords;
            o.close(document, true);
            QCOMPARE(measured, expected);
            QCOMPARE(keywordsFromText(text), measured);
        }
    }
#endif

    // Kept properties keep their XML: an entity reference the document does not resolve, and a
    // second office:meta (the office reads the first) stay as they were.
    void keptPropertiesKeepTheirXml()
    {
        const QByteArray meta =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE office:document-meta SYSTEM \"meta.dtd\">\n"
            "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" office:version=\"1.2\"><office:meta><dc:title>Old</dc:title>"
            "<dc:subject>&x;</dc:subject></office:meta><office:meta><dc:title>Second</dc:title></office:meta>"
            "</office:document-meta>";
        const QString source = fixture(QStringLiteral("entities.odt")), output = fixture(QStringLiteral("entities-out.odt"));
        writePackage(source, {{"mimetype", TextType.toUtf8()}, {"content.xml", ContentXml}, {"meta.xml", meta}});
        QCOMPARE(readProperties(source).title, QStringLiteral("Old"));
        Changes changes;
        changes.title = QStringLiteral("New");
        changeProperties(source, output, changes);
        const QByteArray out = memberText(output, "meta.xml");
        QVERIFY2(out.contains("<dc:title>New</dc:title><dc:subject>&x;</dc:subject></office:meta>"
                              "<office:meta><dc:title>Second</dc:title></office:meta>"), out.constData());
        QVERIFY2(out.contains("<!DOCTYPE office:document-meta SYSTEM \"meta.dtd\">"), out.constData());
    }

    // Old manifests with a DTD and no namespace declarations, as some of LibreOffice's own
    // templates have, are read and kept in their form.
    void manifestWithoutNamespaces()
    {
        const QByteArray manifest =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE manifest:manifest PUBLIC \"-//OpenOffice.org//DTD Manifest 1.0//EN\" "
            "\"Manifest.dtd\">\n<manifest:manifest>\n <manifest:file-entry manifest:media-type=\"" + TemplateType.toUtf8() +
            "\" manifest:full-path=\"/\"/>\n <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"content.xml\"/>\n"
            "</manifest:manifest>";
        const QString source = fixture(QStringLiteral("old-manifest.ott")), output = fixture(QStringLiteral("old-manifest.odt"));
        writePackage(source, {{"mimetype", TemplateType.toUtf8()}, {"content.xml", ContentXml}, {"META-INF/manifest.xml", manifest}});
        QCOMPARE(inspect(source).reason, QString());
        Changes changes;
        changes.title = QStringLiteral("From an old template");
        changes.asDocument = true;
        changeProperties(source, output, changes);
        const QByteArray out = memberText(output, "META-INF/manifest.xml");
        QVERIFY2(out.contains("<manifest:file-entry manifest:media-type=\"" + TextType.toUtf8() + "\" manifest:full-path=\"/\"/>"),
                 out.constData());
        QVERIFY2(out.contains("<manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"meta.xml\"/>"), out.constData());
        QVERIFY2(!out.contains("xmlns"), out.constData());
        QCOMPARE(readProperties(output).title, QStringLiteral("From an old template"));
#if HV_PACKAGE_OFFICE_VIEW
        QCOMPARE(officeView(output).info.title, QStringLiteral("From an old template"));
#endif
    }

    // The office's store replaces a file by the engine's rules: through a link (which stays),
    // keeping a read-only file's mode, never one of several names.
    void officeStoreFollowsTheSameRules()
    {
        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("target.odt")), link = folder.filePath(QStringLiteral("link.odt")),
                      hard = folder.filePath(QStringLiteral("hard.odt")), stored = folder.filePath(QStringLiteral("stored"));
        writeFile(target, "old");
        writeFile(hard, "old");
        QVERIFY(QFile::link(target, link));
        QVERIFY(::link(QFile::encodeName(hard).constData(), QFile::encodeName(folder.filePath(QStringLiteral("second"))).constData()) == 0);
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0444) == 0);
        writeFile(stored, "new");
        office::commitOutput(stored, link);
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(fileBytes(target), QByteArray("new"));
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0444));
        writeFile(stored, "new");
        QVERIFY_THROWS_EXCEPTION(Failure, office::commitOutput(stored, hard));
        QCOMPARE(fileBytes(hard), QByteArray("old"));
    }

    // libzip checks the data of a stored member as it copies it: a damaged one is refused in
    // plain words, and nothing is left behind.
    void damagedStoredMemberIsRefused()
    {
        const QString source = fixture(QStringLiteral("damaged-stored.odt")), output = fixture(QStringLiteral("damaged-stored-out.odt"));
        const QByteArray bytes = rawZip(rawMembers([](std::vector<RawMember>& m) { m[2].crcXor = 1; }));
        writeFile(source, bytes);
        refusedAsDamaged(source, output, QStringLiteral("The package is damaged: the data of a member does not match its checksum."));
    }

    // The parts the engine reads are read where the ZIP check proved they lie, as the office
    // reads them: stored or deflated, their size and CRC checked; anything else refuses the
    // document in plain words.
    void readPartsAreChecked_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<QString>("reason");
        const auto manifest = [](const std::function<void(RawMember&)>& tweak) {
            return rawZip(rawMembers([&](std::vector<RawMember>& m) { tweak(m[3]); }));
        };
        const QString damaged = QStringLiteral("The package member \"META-INF/manifest.xml\" is damaged: ");
        QTest::newRow("deflated, the data not its CRC's") << manifest([](RawMember& x) { x.deflated = true; x.crcXor = 1; })
                                                         << damaged + "its data does not match its checksum.";
        QTest::newRow("stored, the data not its CRC's") << manifest([](RawMember& x) { x.crcXor = 1; })
                                                       << damaged + "its data does not match its checksum.";
        QTest::newRow("empty, its CRC not that of nothing") << manifest([](RawMember& x) { x.data.clear(); x.crcXor = 1; })
                                                           << damaged + "its data does not match its checksum.";
        QTest::newRow("another method") << manifest([](RawMember& x) { x.method = 12; })
                                        << damaged + "it is compressed by a method (12) that the office does not read.";
    }
    void readPartsAreChecked()
    {
        QFETCH(QByteArray, package);
        QFETCH(QString, reason);
        const QString source = fixture(QStringLiteral("read-part.odt")), output = fixture(QStringLiteral("read-part-out.odt"));
        writeFile(source, package);
        QVERIFY2(zipDisagreement(package).isEmpty(), qPrintable(zipDisagreement(package)));
        refusedAsDamaged(source, output, reason);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("reason");
        QTest::newRow("password") << "password.odt" << int(Refusal::PasswordProtected) << "protected by a password";
        QTest::newRow("signed") << "signed.odt" << int(Refusal::Signed) << "break the signature";
        QTest::newRow("malformed meta.xml") << "malformed.odt" << int(Refusal::MalformedMeta) << "meta.xml is malformed";
        QTest::newRow("not a zip") << "plain.wpd" << int(Refusal::NotZip) << "not an ODF package";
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
        // Named as another format: a .odt that is no package is damaged instead.
        if (name == QLatin1String("plain.wpd"))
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
        // A signature keeps the document from being changed, not from being read.
        if (refusal == int(Refusal::Signed)) {
            const Properties original = readProperties(fixture(QStringLiteral("pictures.odt")));
            QVERIFY(!original.title.isEmpty());
            QVERIFY(readProperties(fixture(name)) == original);
            // When they cannot be read, the read tells why, not that the document is signed.
            const QString unreadable = fixture(QStringLiteral("signed-malformed.odt"));
            QCOMPARE(int(inspect(unreadable).refusal), int(Refusal::Signed));
            try {
                readProperties(unreadable);
                QFAIL("the malformed properties were read");
            } catch (const Error& e) {
                QCOMPARE(int(e.refusal), int(Refusal::MalformedMeta));
            }
        }
    }

    // A run reads and changes a document from the bytes its inspection examined; another
    // document's path is never served from them.
    void inspectedBytesServeOnlyTheirDocument()
    {
        const QString form = fixture(QStringLiteral("form.odt")), pictures = fixture(QStringLiteral("pictures.odt"));
        const QString output = fixture(QStringLiteral("inspected-out.odt"));
        QCOMPARE(int(inspect(form).refusal), int(Refusal::None));
        QVERIFY(readProperties(pictures, Bytes::AsInspected) == readProperties(pictures));
        QCOMPARE(int(inspect(form).refusal), int(Refusal::None));
        Changes changes;
        changes.subject = QStringLiteral("Inspected");
        changeProperties(pictures, output, changes, Bytes::AsInspected);
        Properties expected = readProperties(pictures);
        expected.subject = QStringLiteral("Inspected");
        QVERIFY(readProperties(output) == expected);
        QFile::remove(output);
        // A document replaced after its inspection is changed as it is now.
        const QString swapped = fixture(QStringLiteral("swapped.odt"));
        QFile::remove(swapped);
        QVERIFY(QFile::copy(pictures, swapped));
        QCOMPARE(int(inspect(swapped).refusal), int(Refusal::None));
        QVERIFY(QFile::remove(swapped) && QFile::copy(form, swapped));
        changeProperties(swapped, output, changes, Bytes::AsInspected);
        expected = readProperties(form);
        expected.subject = QStringLiteral("Inspected");
        QVERIFY(readProperties(output) == expected);
        QFile::remove(output);
        QFile::remove(swapped);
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
#if HV_PACKAGE_OFFICE_VIEW
        // The office's own store keeps these pictures (under other names, perhaps).
        const QString stored = fixture(QStringLiteral("office-stored.odt"));
        office::Office& o = office();
        const office::DocumentRef document = o.loadComponentFromURL(office::fileUrl(source), QStringLiteral("_blank"), 0, {});
        o.executeDispatch(o.frameOf(document), office::SaveAs, QString(), 0,
                          {{"URL", office::fileUrl(stored)}, {"FilterName", office::Writer8}});
        o.close(document, true);
        QCOMPARE(droppedMedia(source, stored), QStringList());
#endif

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

#if HV_PACKAGE_OFFICE_VIEW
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
        office::removeProfile(options.instance);
        QVERIFY2(failure.contains(QStringLiteral("the office dropped 1 picture of this document; nothing was stored")),
                 qPrintable(failure));
        QCOMPARE(QDir(QFileInfo(output).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
#endif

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

    // A folder the user may not write to (as an unprivileged user: root writes anywhere).
    void readOnlyFolder()
    {
        RUN_CASE_UNPRIVILEGED();
        const QString folder = fixture(QStringLiteral("read-only"));
        QVERIFY(QDir().mkpath(folder));
        const QString source = folder + QStringLiteral("/in.odt");
        QVERIFY(QFile::copy(fixture(QStringLiteral("pictures.odt")), source));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        auto writable = qScopeGuard([&] { ::chmod(QFile::encodeName(folder).constData(), 0755); });
        Changes changes;
        changes.title = QStringLiteral("T");
        for (const QString& output : {folder + QStringLiteral("/out.odt"), source}) {
            try {
                changeProperties(source, output, changes);
                QFAIL("stored in a folder the user may not write to");
            } catch (const Error& e) {
                QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("Permission denied")), e.what()); // the reason names the cause
            }
        }
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"in.odt"});
        QCOMPARE(fileBytes(source), fileBytes(fixture(QStringLiteral("pictures.odt"))));
    }
};

// "--change-title-as-any source output": one change in a process of its own (to be killed).
int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--change-title-as-any") {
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
    QCoreApplication app(argc, argv);
    TestPackage test;
    return oneCaseFails::exec(&test, argc, argv);
}

#include "test_package.moc"
