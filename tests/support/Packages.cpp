#include "Packages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <stdexcept>

namespace {

QString xmlText(const QString& text) { return text.toHtmlEscaped(); }

} // namespace

void makePackage(const QString& path, const Meta& meta, bool tmpl)
{
    QTemporaryDir parts;
    const QString type = tmpl ? "application/vnd.oasis.opendocument.text-template" : "application/vnd.oasis.opendocument.text";
    QString keywords;
    for (const QString& k : meta.keywords)
        keywords += "<meta:keyword>" + xmlText(k) + "</meta:keyword>";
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
         "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" office:version=\"1.3\"><office:meta>"
         "<meta:generator>hand made</meta:generator><dc:title>" + xmlText(meta.title) + "</dc:title><dc:subject>"
         + xmlText(meta.subject) + "</dc:subject>" + keywords + "<dc:description>" + xmlText(meta.description)
         + "</dc:description></office:meta></office:document-meta>"},
    };
    for (const auto& [name, text] : files) {
        QDir().mkpath(QFileInfo(parts.filePath(name)).path());
        QFile f(parts.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0)
            throw std::runtime_error("cannot write a package member");
    }
    QFile::remove(path);
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (const QStringList& args : {QStringList{"-X", "-0", "-q", absolute, "mimetype"},
                                    QStringList{"-X", "-q", "-r", absolute, "META-INF", "content.xml", "meta.xml"}}) {
        QProcess zip;
        zip.setWorkingDirectory(parts.path());
        zip.start("zip", args);
        if (!zip.waitForFinished() || zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0)
            throw std::runtime_error("zip failed on " + path.toStdString());
    }
}

