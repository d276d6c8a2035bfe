/*
 * Writes test packages by hand: ODF zip packages, OOXML packages for Word, spreadsheet or
 * presentation names, and flat ODF XML, plus readers of zip members and whole files. The zip
 * packages are written as member files into a temporary folder, and the zip program then builds
 * the archive in runs, so member order and compression can be chosen per run. zipMembers reads
 * each member back through libzip, as stored and as decompressed.
 */
#include "Packages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <stdexcept>
#include <zip.h>

namespace {

// toHtmlEscaped replaces &, <, > and the double quote, so metadata text can stand in element
// content.
QString xmlText(const QString& text) { return text.toHtmlEscaped(); }

// Members written into a folder, then zipped in the given runs (arguments after the archive).
void zipFiles(const QString& path, const QList<std::pair<QString, QString>>& files, const QList<QStringList>& runs)
{
    // The folder and its members are removed when the function returns.
    QTemporaryDir parts;
    for (const auto& [name, text] : files) {
        QDir().mkpath(QFileInfo(parts.filePath(name)).path());
        QFile f(parts.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0)
            throw std::runtime_error("cannot write a package member");
    }
    // An old archive is removed first, since zip would otherwise add to it.
    QFile::remove(path);
    // The archive path is made absolute because zip runs in the member folder.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (const QStringList& run : runs) {
        QProcess zip;
        zip.setWorkingDirectory(parts.path());
        // Each run adds its members to the same archive, in the order given.
        zip.start("zip", QStringList{"-X", "-q", absolute} + run);
        // A timeout, a crash or a nonzero exit of zip throws.
        if (!zip.waitForFinished() || zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0)
            throw std::runtime_error("zip failed on " + path.toStdString());
    }
}

QString odfMeta(const Meta& meta)
{
    QString keywords;
    for (const QString& k : meta.keywords)
        keywords += "<meta:keyword>" + xmlText(k) + "</meta:keyword>";
    return "<office:meta><meta:generator>hand made</meta:generator><dc:title>" + xmlText(meta.title)
         + "</dc:title><dc:subject>" + xmlText(meta.subject) + "</dc:subject>" + keywords + "<dc:description>"
         + xmlText(meta.description) + "</dc:description></office:meta>";
}

} // namespace

void makePackage(const QString& path, const Meta& meta, bool tmpl)
{
    // tmpl chooses the template media type; the package is otherwise the same.
    makeOdfPackage(path, meta, tmpl ? "application/vnd.oasis.opendocument.text-template" : "application/vnd.oasis.opendocument.text");
}

void makeOdfPackage(const QString& path, const Meta& meta, const QString& type)
{
    const QList<std::pair<QString, QString>> files{
        {"mimetype", type},
        {"META-INF/manifest.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
         "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">"
         "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" manifest:media-type=\"" + type + "\"/>"
         "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
         "<manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>"
         "</manifest:manifest>"},
        {"content.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\">"
         "<office:body><office:text><text:p>Body text</text:p></office:text></office:body></office:document-content>"},
        {"meta.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
         "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" office:version=\"1.3\">" + odfMeta(meta) + "</office:document-meta>"},
    };
    // The mimetype member goes first, stored uncompressed (-0) in a run of its own, as ODF readers
    // expect; the other members follow, compressed.
    zipFiles(path, files, {{"-0", "mimetype"}, {"-r", "META-INF", "content.xml", "meta.xml"}});
}

void makeOoxmlPackage(const QString& path, const Meta* meta, const QString& coreType)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    struct Kind {
        QString folder, part, type, body;
    };
    const QString main = "application/vnd.openxmlformats-officedocument.";
    // The suffix's first letter decides: "xlsx" gives a workbook, "pptx" a presentation, and
    // anything else, "docx" or no suffix, a Word document.
    const Kind kind = suffix.startsWith("x")
        ? Kind{"xl", "xl/workbook.xml", main + "spreadsheetml.sheet.main+xml",
               "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets/></workbook>"}
        : suffix.startsWith("p")
        ? Kind{"ppt", "ppt/presentation.xml", main + "presentationml.presentation.main+xml",
               "<p:presentation xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"/>"}
        : Kind{"word", "word/document.xml", main + "wordprocessingml.document.main+xml",
               "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r>"
               "<w:t>Body text</w:t></w:r></w:p></w:body></w:document>"};
    const QString head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    QList<std::pair<QString, QString>> files{
        {"[Content_Types].xml",
         head + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Override PartName=\"/" + kind.part + "\" ContentType=\"" + kind.type + "\"/>"
                + (meta ? "<Override PartName=\"/docProps/core.xml\" "
                          "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>" : "")
                + "</Types>"},
        {"_rels/.rels",
         head + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                "Target=\"" + kind.part + "\"/>"
                + (meta ? "<Relationship Id=\"rId2\" Type=\""
                              + (coreType.isEmpty() ? "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"
                                                    : coreType)
                              + "\" Target=\"docProps/core.xml\"/>"
                        : "")
                + "</Relationships>"},
        {kind.part, head + kind.body},
    };
    if (meta)
        files.append({"docProps/core.xml",
                      head + "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
                             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>" + xmlText(meta->title)
                             + "</dc:title><dc:subject>" + xmlText(meta->subject) + "</dc:subject><dc:creator>Ann</dc:creator>"
                             "<cp:keywords>" + xmlText(meta->keywords.join(", ")) + "</cp:keywords><dc:description>"
                             + xmlText(meta->description) + "</dc:description><dcterms:created xsi:type=\"dcterms:W3CDTF\">"
                             "2024-01-02T03:04:05Z</dcterms:created></cp:coreProperties>"});
    QStringList names;
    for (const auto& f : files)
        names << f.first;
    // One run adds every member in list order.
    zipFiles(path, files, {names});
}

QByteArray flatOdf(const Meta* meta, const QString& mediaType)
{
    // The text is built as a QString and returned as UTF-8, so the non-ASCII comment and body come
    // out as UTF-8 bytes; without meta there is no office:meta element at all.
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!-- before: Grüße -->\n<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\" "
            "office:mimetype=\"" + mediaType + "\">\n "
            + (meta ? odfMeta(*meta) : QString()) +
            "\n <office:body ><office:text><text:p>Body  text &amp; 日本語</text:p></office:text></office:body>\n"
            "</office:document>\n").toUtf8();
}

std::vector<ZipMember> zipMembers(const QString& path)
{
    std::vector<ZipMember> result;
    int code = 0;
    // An archive that cannot be opened, or fails libzip's consistency check, gives an empty list,
    // as does one without members.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!z)
        return result;
    for (zip_int64_t i = 0, n = zip_get_num_entries(z, 0); i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        // Name, checksum, size and method come from libzip's stat of the member.
        ZipMember m{st.name, st.crc, st.size, st.comp_method, {}, {}};
        // The first pass reads the stored bytes into raw, the second the decompressed bytes into
        // data, each buffer sized from the stat first.
        for (const zip_flags_t flags : {zip_flags_t(ZIP_FL_COMPRESSED), zip_flags_t(0)}) {
            QByteArray& into = flags ? m.raw : m.data;
            into.resize(qsizetype(flags ? st.comp_size : st.size));
            zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), flags);
            if (f) {
                zip_fread(f, into.data(), zip_uint64_t(into.size()));
                zip_fclose(f);
            }
        }
        result.push_back(std::move(m));
    }
    zip_close(z);
    return result;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives empty bytes, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // An existing file is truncated; true only when it opens, every byte is written and the flush
    // succeeds.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size() && f.flush();
}
