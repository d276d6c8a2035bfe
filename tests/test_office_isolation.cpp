// Our offices among neighbours: they stay inside the documents they change (no network, nothing
// from elsewhere, nothing beside a document that names their profile), start only on a profile
// that is the user's alone, keep to a memory bound, write the user's own identity, and never
// replace an output another run made meanwhile.
#include "OfficeFixtures.h"
#include "Packages.h"
#include "Unprivileged.h"

#include "office/Instances.h"
#include "office/Leftovers.h"
#include "office/OfficeFailure.h"
#include "office/ProfileSettings.h"
#include "shell/Product.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace office;

namespace {

struct Outcome {
    int status = -1;
    QString out;
};

// halvorine-batch with these variables in its environment.
Outcome batch(const QStringList& args, const QHash<QString, QString>& variables = {})
{
    // Starts from this process's environment as it is at the moment of the call, so the given
    // variables only add or override. Merged channels put stdout and stderr into one text in the
    // order written. After 600000 ms (ten minutes) qFatal ends the whole test process instead of
    // failing just one case.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(HV_BATCH_EXE), args);
    if (!p.waitForFinished(600000))
        qFatal("halvorine-batch did not end");
    // A crashed or killed run reports status -1, so any comparison against 0, 1 or 2 fails for it.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// An HTTP server on the loopback that answers every request with 404 and counts them.
class CountingServer {
public:
    // The script binds to port 0, so the system picks a free port, and prints that port as its
    // first line. After that, each request's first line goes to stdout and gets an empty 404 reply
    // before the connection closes. The constructor waits up to 10 s for the port line. If python3
    // does not start or prints nothing, port_ stays 0, which the test rejects with its port() > 0
    // check.
    CountingServer()
    {
        // Separate channels keep anything the script writes to stderr out of the stdout text,
        // which is parsed first as the port and then as request lines.
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        server_.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import http.server, sys
class Counting(http.server.BaseHTTPRequestHandler):
    def handle_one_request(self):
        line = self.rfile.readline(65537)
        self.close_connection = True
        if line:
            sys.stdout.write(line.decode('latin-1')); sys.stdout.flush()
            self.wfile.write(b'HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n')
server = http.server.HTTPServer(('127.0.0.1', 0), Counting)
print(server.server_address[1], flush=True)
server.serve_forever()
)")});
        // readLine takes only the port line; the request lines that follow are left for
        // requests().
        if (server_.waitForStarted() && server_.waitForReadyRead(10000))
            port_ = server_.readLine().trimmed().toInt();
    }
    // Killing and then waiting reaps the python process before the QProcess that owns it is
    // destroyed.
    ~CountingServer()
    {
        server_.kill();
        server_.waitForFinished();
    }
    int port() const { return port_; }
    // Results accumulate across calls: each call waits up to 200 ms for new output and appends its
    // lines to those gathered before. An empty list therefore means no request line reached the
    // server by the time of the last call.
    QStringList requests()
    {
        server_.waitForReadyRead(200);
        requests_ += QString::fromLatin1(server_.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return requests_;
    }

private:
    QProcess server_;
    int port_ = 0;
    QStringList requests_;
};

// What happens to the files in some folders: opened, read, made.
class FolderWatch {
public:
    // The non-blocking descriptor lets events() stop when the queue is drained instead of hanging.
    // IN_CLOEXEC keeps the descriptor out of child processes such as halvorine-batch. Watches are
    // not recursive, so only entries directly inside each folder, and the folder itself, are
    // reported.
    explicit FolderWatch(const QStringList& folders) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const QString& folder : folders)
            ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS | IN_CREATE);
    }
    ~FolderWatch() { ::close(fd_); }
    // "open NAME", "read NAME", "made NAME" since the last call.
    QStringList events()
    {
        // Reads until read() returns no more bytes, which on the non-blocking descriptor happens
        // once the queue is empty, so a call returns only events queued since the previous call.
        QStringList seen;
        // The buffer is aligned for inotify_event so the header can be read in place through the
        // cast below.
        alignas(inotify_event) char buffer[65536];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                // An event about a watched folder itself carries no name (len 0), which yields
                // entries such as "open " or "read " for a listing of the folder.
                const QString name = e->len ? QFile::decodeName(e->name) : QString();
                // IN_CREATE is tested first, then IN_OPEN, and any other mask is reported as
                // "read". Only IN_ACCESS remains among the watched events.
                seen << QStringLiteral("%1 %2").arg(e->mask & IN_CREATE ? "made" : e->mask & IN_OPEN ? "open" : "read", name);
                // Each record is a fixed header followed by len bytes of NUL-padded name, so the
                // next record starts at header size plus len.
                p += sizeof(inotify_event) + e->len;
            }
        }
        return seen;
    }

private:
    int fd_;
};

// These are the picture bytes written beside the documents, so that a linked file really exists
// and opening it would be seen.
QByteArray tinyPng()
{
    return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC");
}

// A Word document whose pictures are linked, not embedded: one on a web server, one in a file
// beside it.
void makeLinkingDocx(const QString& path, const QString& web, const QString& file)
{
    // Template for one picture paragraph: %1 is the picture number, used for the drawing ids, its
    // name and its relationship id rId%1. r:link, unlike r:embed, makes the picture refer to an
    // external relationship rather than a part inside the package.
    const QString blip = QStringLiteral(
        "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"914400\"/><wp:docPr id=\"%1\" name=\"P%1\"/>"
        "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
        "<pic:nvPicPr><pic:cNvPr id=\"%1\" name=\"P%1\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>"
        "<a:blip r:link=\"rId%1\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>"
        "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"/></pic:spPr>"
        "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>");
    // Two copies of the paragraph, numbered 1 and 2, so the body refers to rId1 and rId2.
    const QString document = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>%1%2</w:body></w:document>")
        .arg(blip.arg(1), blip.arg(2));
    // %1 is the relationship number and %2 the target. TargetMode External makes the target a
    // location outside the package. rId1 gets the web address and rId2 the file URL.
    const QString link = QStringLiteral(
        "<Relationship Id=\"rId%1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
        "Target=\"%2\" TargetMode=\"External\"/>");
    const QString relationships = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">%1%2</Relationships>")
        .arg(link.arg(1).arg(web), link.arg(2).arg(file));
    // zip run inside the parts folder stores the two files under their relative names word/... in
    // the package started here. Entries of the same name already in the archive are replaced, as
    // zip does when updating.
    makeOoxmlPackage(path, nullptr);
    // The folder's layout mirrors the package paths and is removed when it goes out of scope. A
    // QVERIFY failing in this void helper returns only from the helper, but the failure is still
    // recorded for the running test.
    QTemporaryDir parts;
    QDir().mkpath(parts.filePath("word/_rels"));
    QVERIFY(writeBytes(parts.filePath("word/document.xml"), document.toUtf8()));
    QVERIFY(writeBytes(parts.filePath("word/_rels/document.xml.rels"), relationships.toUtf8()));
    QCOMPARE(QProcess::execute("sh", {"-c", QStringLiteral("cd '%1' && zip -q '%2' word/document.xml word/_rels/document.xml.rels")
                                                .arg(parts.path(), path)}),
             0);
}

// A flat Writer document whose section, object and DDE field name documents on a web server
// and in a file beside it.
QByteArray linkingFlatDocument(const QString& web, const QString& file)
{
    // %1 is the web base, extended to four different addresses: dde.ods, section.odt, object.odt
    // and picture.png. All of them get a 404 from the counting server. %2, the file URL, is used
    // only by section T. The multi-argument arg() replaces %1 and %2 in one pass.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
               "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
               "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
               "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
               "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>"
               "<text:dde-connection-decls><text:dde-connection-decl office:name=\"D\" office:dde-application=\"soffice\" "
               "office:dde-topic=\"%1/dde.ods\" office:dde-item=\"A1\" office:automatic-update=\"true\"/></text:dde-connection-decls>"
               "<text:section text:name=\"S\"><text:section-source xlink:href=\"%1/section.odt\"/><text:p>s</text:p></text:section>"
               "<text:section text:name=\"T\"><text:section-source xlink:href=\"%2\"/><text:p>t</text:p></text:section>"
               "<text:p><draw:frame draw:name=\"o\" svg:width=\"2cm\" svg:height=\"2cm\" text:anchor-type=\"as-char\">"
               "<draw:object xlink:href=\"%1/object.odt\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/>"
               "</draw:frame><draw:frame draw:name=\"w\" svg:width=\"1cm\" svg:height=\"1cm\" text:anchor-type=\"as-char\">"
               "<draw:image xlink:href=\"%1/picture.png\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/>"
               "</draw:frame><text:dde-connection text:connection-name=\"D\">x</text:dde-connection></text:p>"
               "</office:text></office:body></office:document>")
        .arg(web, file)
        .toUtf8();
}

// The user data items of a LibreOffice settings file.
QByteArray userData(const QList<QPair<QString, QString>>& fields)
{
    // Each pair becomes one item under /org.openoffice.UserProfile/Data. Values are HTML-escaped,
    // so "Example & <Co>" becomes "Example &amp; &lt;Co&gt;", which the settings test expects.
    // Names are inserted as given.
    QByteArray items;
    for (const auto& [name, value] : fields)
        items += QStringLiteral("<item oor:path=\"/org.openoffice.UserProfile/Data\"><prop oor:name=\"%1\" oor:op=\"fuse\">"
                                "<value>%2</value></prop></item>\n")
                     .arg(name, value.toHtmlEscaped())
                     .toUtf8();
    // An empty field list still gives a well-formed root element with no items.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
        + items + "</oor:items>\n";
}

// Cache, vendor and product name joined into the folder under which the tests look for the
// office-profile-* folders.
QString officeFolderIn(const QString& cache) { return QStringLiteral("%1/%2/%3").arg(cache, product::Vendor, product::Name); }

// Where the root half of a case prepares what its unprivileged half finds.
QString sharedPlace(pid_t root) { return QStringLiteral("/tmp/halvorine-isolation-%1").arg(root); }

} // namespace

// dir_ is one temporary folder for the whole test object, removed when the object is destroyed.
// Every case places its files under it through path(), so each case uses folder names of its own.
class TestOfficeIsolation : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    // The office's settings file keeps what the office wrote there, takes ours, and the user data
    // of the user's own LibreOffice, exactly.
    void profileSettings_data()
    {
        // existing is the office profile's current settings file, users the user's own LibreOffice
        // settings, and version the installed office version (empty when not given). present and
        // absent are texts that the output must or must not contain.
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<QByteArray>("users");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // Four items, each of which the cases test for survival or replacement: setup completed,
        // lock files on, a user-data surname, and last version 6.1.
        const QByteArray officeOwn =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\">\n"
            "<item oor:path=\"/org.openoffice.Setup/Office\"><prop oor:name=\"ooSetupInstCompleted\" oor:op=\"fuse\"><value>true</value></prop></item>\n"
            "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"UseDocumentOOoLockFile\" oor:op=\"fuse\"><value>true</value></prop></item>\n"
            "<item oor:path=\"/org.openoffice.UserProfile/Data\"><prop oor:name=\"sn\" oor:op=\"fuse\"><value>Former</value></prop></item>\n"
            "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\"><value>6.1</value></prop></item>\n"
            "</oor:items>\n";
        // Differs from the officeOwn lock-file line by its oor:type and value, so finding it
        // cannot be satisfied by the old line being kept.
        const QString lockFilesOff = "<prop oor:name=\"UseDocumentOOoLockFile\" oor:op=\"fuse\" oor:type=\"xs:boolean\"><value>false</value>";
        // Expected only where version "7.4" is passed, as the last-version item written in typed
        // form.
        const QString lastVersion = "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
                                    "oor:op=\"fuse\" oor:type=\"xs:string\"><value>7.4</value></prop></item>";
        // With no inputs at all, lock files are still switched off, while no user data and no last
        // version are written, since neither was given.
        QTest::newRow("a new profile") << QByteArray() << QByteArray() << QString() << QStringList{lockFilesOff}
                                       << QStringList{"UserProfile", "ooSetupLastVersion"};
        // The office's setup-completed line must survive byte for byte. Its surname, lock-file
        // setting and version 6.1 are dropped for ours and the user's. The user's given name and
        // escaped surname are taken, but their signingkey is not.
        QTest::newRow("the office's own settings stay, ours and the user's replace theirs")
            << officeOwn << userData({{"givenname", "Ann"}, {"sn", "Example & <Co>"}, {"signingkey", "KEY"}}) << QString("7.4")
            << QStringList{lastVersion, "<item oor:path=\"/org.openoffice.Setup/Office\"><prop oor:name=\"ooSetupInstCompleted\" oor:op=\"fuse\"><value>true</value></prop></item>\n",
                           lockFilesOff, "<value>Ann</value>", "<value>Example &amp; &lt;Co&gt;</value>"}
            << QStringList{"Former", "<prop oor:name=\"UseDocumentOOoLockFile\" oor:op=\"fuse\"><value>true</value>", "KEY", "6.1"};
        // Cut to 200 bytes, the user's file is not well-formed, and the result holds neither its
        // given name nor the office's former surname, even though nothing replaces it.
        QTest::newRow("a user's file cut short gives no user data")
            << officeOwn << userData({{"givenname", "Ann"}}).left(200) << QString() << QStringList{"ooSetupInstCompleted"}
            << QStringList{"Ann", "Former"};
    }
    void profileSettings()
    {
        QFETCH(QByteArray, existing);
        QFETCH(QByteArray, users);
        QFETCH(QString, version);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        // Besides the text checks, the output must be well-formed XML: the reader runs to the end
        // and must not report an error.
        const QString written = QString::fromUtf8(office::profileSettings(existing, users, version));
        QXmlStreamReader xml(written);
        while (!xml.atEnd())
            xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString() + "\n" + written));
        for (const QString& text : present)
            QVERIFY2(written.contains(text), qPrintable(text + " is not in\n" + written));
        for (const QString& text : absent)
            QVERIFY2(!written.contains(text), qPrintable(text + " is in\n" + written));
    }

    // Documents that link pictures, sections, objects and DDE data on a web server and in files
    // beside them are changed without one request to the server, without a look at those files,
    // and without a lock file beside them that would name the office's profile.
    void officeStaysInsideTheDocument()
    {
        CountingServer server;
        QVERIFY(server.port() > 0);
        const QString web = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        // sources holds the documents, outside the files they link to, and out receives the
        // outputs. The linked files exist, so any attempt to read them would succeed and show up
        // in the watch.
        const QString sources = path("linking"), outside = path("linked"), out = path("linking-out");
        for (const QString& folder : {sources, outside, out})
            QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeBytes(outside + "/picture.png", tinyPng()));
        makePackage(outside + "/part.odt", {"Part", "", "", {}});
        // The Word document's picture 1 links to the server and picture 2 to the picture file in
        // outside.
        makeLinkingDocx(sources + "/pictures.docx", web + "/picture.png", QUrl::fromLocalFile(outside + "/picture.png").toString());
        // The flat document names four server addresses, and section T names part.odt in outside.
        QVERIFY(writeBytes(sources + "/links.fodt", linkingFlatDocument(web, QUrl::fromLocalFile(outside + "/part.odt").toString())));

        // Watching starts only after the files are written, so their creation is not reported. The
        // output folder is not watched.
        FolderWatch watch({sources, outside});
        const Outcome run = batch({"--engine", "office", "--jobs", "1", "--title", "Inside", "-o", out,
                                   sources + "/pictures.docx", sources + "/links.fodt"});
        QVERIFY2(run.status == 0, qPrintable(run.out));
        // The title set on both outputs shows that each document was really changed.
        QCOMPARE(readMeta(out + "/pictures.odt").title, QString("Inside"));
        QCOMPARE(readMeta(out + "/links.odt").title, QString("Inside"));
        // An empty list after requests() waits 200 ms means not one request line reached the
        // server.
        QCOMPARE(server.requests(), QStringList{});
        QStringList seen = watch.events();
        // The folders' own listings (by the program, the office's file dialog) read no file.
        seen.removeAll("open ");
        seen.removeAll("read ");
        seen.removeAll("open pictures.docx");
        seen.removeAll("read pictures.docx");
        seen.removeAll("open links.fodt");
        seen.removeAll("read links.fodt");
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(", ")));
    }

    // The office starts only where every folder from the vendor's folder down, and all that its
    // profile holds, is the user's own and writable by nobody else; the refusal names the place.
    void profileMustBeYoursAlone()
    {
        // The case has two halves. Run as root, it prepares folders owned by others, then hands
        // the same test function to runUnprivileged. The other half finds the prepared folder from
        // its parent's pid, so it relies on being a direct child of this process. The nobody
        // account owns the planted folders.
        const passwd* nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        if (::geteuid() == 0) {
            // What other users made, for the unprivileged half: a shared cache folder where
            // someone else made the vendor's folder first, and a profile of the test's user
            // that holds another user's settings file.
            const QString shared = sharedPlace(::getpid());
            // Removes anything left under this pid's folder name before preparing it anew.
            QDir(shared).removeRecursively();
            // Made by root, this vendor folder belongs to a user other than the unprivileged half,
            // which the second case expects to be refused.
            const QString theirs = shared + "/shared-cache/" + product::Vendor;
            // A profile for instance 999, the number the unprivileged half asks for, prepared with
            // a settings file holding a planted given name.
            const QString planted = officeFolderIn(shared + "/planted-cache") + "/office-profile-999/user";
            QVERIFY(QDir().mkpath(theirs) && QDir().mkpath(planted));
            QVERIFY(writeBytes(planted + "/registrymodifications.xcu", userData({{"givenname", "Mallory"}})));
            // Mode 01777, world-writable with the sticky bit, lets the unprivileged half add
            // entries in both folders but not remove others' entries.
            for (const QString& folder : {shared, shared + "/shared-cache"})
                QVERIFY(::chmod(QFile::encodeName(folder), 01777) == 0);
            // Walks from planted up through its parents and stops on leaving planted-cache.
            // Example: .../planted-cache/V/N/office-profile-999/user, then office-profile-999, N,
            // V and planted-cache are all given to nobody, and the next step, shared, ends the
            // loop.
            for (QString folder = planted; folder.startsWith(shared + "/planted-cache"); folder = QFileInfo(folder).path())
                QVERIFY(::chown(QFile::encodeName(folder), nobody->pw_uid, nobody->pw_gid) == 0);
            // shared itself ends at 0755, so the other half can pass through it but add nothing
            // there, while shared-cache stays 01777.
            QVERIFY(::chmod(QFile::encodeName(shared), 0755) == 0);
            // The shared folder is removed before the result is checked, so a failing half leaves
            // nothing behind.
            const UnprivilegedRun run = runUnprivileged(QString::fromLatin1(QTest::currentTestFunction()));
            QDir(shared).removeRecursively();
            QVERIFY2(run.ran && run.passed, qPrintable(run.why));
            return;
        }
        const QString shared = sharedPlace(::getppid());
        const QString own = path("own-cache");
        const QString openFolder = officeFolderIn(own);
        QVERIFY(QDir().mkpath(openFolder));
        // A folder this user made itself, but opened to writing by everyone, which gives the first
        // case's refusal.
        QVERIFY(::chmod(QFile::encodeName(openFolder), 0777) == 0);
        struct Case {
            QString cache, named, why;
        };
        // Each case names the cache folder to point XDG_CACHE_HOME at, the path the refusal must
        // name, and the reason it must give.
        const Case cases[] = {
            {own, openFolder, "can be written by other users (mode 0777)"},
            {shared + "/shared-cache", shared + "/shared-cache/" + product::Vendor, "belongs to another user"},
            {shared + "/planted-cache", officeFolderIn(shared + "/planted-cache") + "/office-profile-999.", "belongs to another user"},
        };
        for (const Case& c : cases) {
            // qputenv changes this process's environment, where the office made below looks for
            // its profile under c.cache. Instance 999 matches the planted office-profile-999.
            qputenv("XDG_CACHE_HOME", QFile::encodeName(c.cache));
            UnoOfficeOptions options = testOfficeOptions(0);
            options.instance = 999;
            const auto office = makeUnoOffice(options);
            // obtainServiceManager is the call that starts the office. failureOf gives the text of
            // the failure it raises, which must name the place and reason and begin with the fixed
            // refusal prefix.
            const QString failure = failureOf([&] { office->obtainServiceManager(); });
            QVERIFY2(failure.contains(c.named) && failure.contains(c.why), qPrintable(failure));
            QVERIFY2(failure.startsWith("The office could not be started: its profile must be yours alone"), qPrintable(failure));
        }
        // Later cases start batch() from this process's environment, so leaving the variable set
        // would send their runs to the last case's cache.
        qunsetenv("XDG_CACHE_HOME");
        // The settings planted there were never taken.
        QVERIFY(fileBytes(QDir(officeFolderIn(shared + "/planted-cache")).entryInfoList({"office-profile-999*"}, QDir::Dirs).value(0).filePath()
                          + "/user/registrymodifications.xcu")
                    .contains("Mallory"));
    }

    // A document that would take an office past its memory bound fails saying so; the next
    // document gets a new office and is changed.
    void memoryBoundEndsOnlyThatDocument()
    {
        const QString folder = path("memory"), out = path("memory-out");
        QVERIFY(QDir().mkpath(folder) && QDir().mkpath(out));
        // About 25 MB of text in many small runs: the office needs about 20 bytes for each byte.
        QByteArray body = "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\n";
        // Each repeated line is 83 bytes, so 300000 of them make about 24.9 million bytes of text.
        body += QByteArray("\\pard Lorem ipsum dolor sit amet {\\b bold} {\\i it} consectetur adipiscing elit\\par\n").repeated(300000);
        // The final brace closes the group that the header opened.
        QVERIFY(writeBytes(folder + "/large.rtf", body + "}"));
        QVERIFY(writeBytes(folder + "/small.rtf", "{\\rtf1\\ansi\\pard small\\par}"));
        // 768 MB is the smallest bound the option accepts, as the last check shows, so the large
        // document must exceed it while the small one fits.
        const Outcome run = batch({"--engine", "office", "--jobs", "1", "--office-memory", "768", "--title", "Bounded",
                                   "-o", out, folder + "/large.rtf", folder + "/small.rtf"});
        // Status 1 means the run went through all documents but at least one failed. Bad arguments
        // give 2 instead, as below.
        QCOMPARE(run.status, 1);
        QVERIFY2(run.out.contains(QRegularExpression("failed \\S*large.rtf \\(office\\): Cannot load \\S*: the document needs "
                                                     "more memory than the office may use \\(its bound is 768 MB\\)")),
                 qPrintable(run.out));
        QVERIFY2(run.out.contains("changed 1, failed 1"), qPrintable(run.out));
        QCOMPARE(readMeta(out + "/small.odt").title, QString("Bounded"));
        // The failed document leaves no output behind.
        QVERIFY(!QFileInfo::exists(out + "/large.odt"));
        // A bound of 100 MB, below the minimum, is refused as a wrong argument before any document
        // is handled.
        const Outcome wrong = batch({"--office-memory", "100", "--title", "x", "-o", out, folder + "/small.rtf"});
        QCOMPARE(wrong.status, 2);
        QVERIFY2(wrong.out.contains("--office-memory takes a number of megabytes from 768 on"), qPrintable(wrong.out));
    }

    // The office writes the name of the user's own LibreOffice profile where a document asks
    // for the user's data.
    void usersIdentity()
    {
        // XDG_CONFIG_HOME, passed only to the batch run, points at this folder, where the user's
        // LibreOffice profile lies in libreoffice/4/user.
        const QString config = path("config"), out = path("identity-out");
        QVERIFY(QDir().mkpath(config + "/libreoffice/4/user") && QDir().mkpath(out));
        QVERIFY(writeBytes(config + "/libreoffice/4/user/registrymodifications.xcu",
                           userData({{"givenname", "Ann"}, {"sn", "Example"}, {"initials", "AE"}})));
        const QString source = path("identity.rtf");
        QVERIFY(writeBytes(source, "{\\rtf1\\ansi\\pard text\\par}"));
        // What an earlier start left in this program's profiles tells nothing of this one.
        const QDir offices(officeFolderIn(qEnvironmentVariable("XDG_CACHE_HOME")));
        for (const QFileInfo& profile : offices.entryInfoList({"office-profile-*"}, QDir::Dirs))
            QFile::remove(profile.filePath() + "/user/GraphicsRenderTests.log");
        // The one-second margin keeps a profile touched right at the start from being dropped when
        // times are compared.
        const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
        const Outcome run = batch({"--engine", "office", "--jobs", "1", "--title", "Named", "-o", out, source},
                                  {{"XDG_CONFIG_HOME", config}});
        QVERIFY2(run.status == 0, qPrintable(run.out));
        // unzip -p writes meta.xml to stdout. If the output is not a readable package, meta is
        // empty and the check below fails.
        const QByteArray meta = [&] {
            QProcess unzip;
            unzip.start("unzip", {"-p", out + "/identity.odt", "meta.xml"});
            unzip.waitForFinished();
            return unzip.readAllStandardOutput();
        }();
        // The creator is the given name and surname joined by a space; the initials do not appear
        // in it.
        QVERIFY2(meta.contains("<dc:creator>Ann Example</dc:creator>"), meta.constData());

        // The office started as one that has started in its version before: its graphics
        // checks of a first start (seconds on a small machine) did not run.
        const QString version = office::installedOfficeVersion("/usr/lib/libreoffice/program");
        // The version must be major.minor, such as "7.4", since it is compared as the last-version
        // value in each profile's settings.
        QVERIFY2(QRegularExpression("^[0-9]+\\.[0-9]+$").match(version).hasMatch(), qPrintable(version));
        // A start touches the profile it takes.
        QFileInfoList profiles = offices.entryInfoList({"office-profile-*"}, QDir::Dirs);
        // Keeps only the profiles changed since the run began, that is, the ones this start took.
        profiles.removeIf([&](const QFileInfo& profile) { return profile.lastModified() < started; });
        QVERIFY(!profiles.isEmpty());
        for (const QFileInfo& profile : profiles) {
            QVERIFY2(!QFileInfo::exists(profile.filePath() + "/user/GraphicsRenderTests.log"), qPrintable(profile.filePath()));
            const QByteArray settings = fileBytes(profile.filePath() + "/user/registrymodifications.xcu");
            QVERIFY2(settings.contains("<value>" + version.toUtf8() + "</value>"), settings.constData());
        }
    }

    // Publishing a stored output never replaces a name taken meanwhile where that is not
    // allowed, also on a file system that cannot rename without replacing (FUSE).
    void publishingDoesNotReplace_data()
    {
        // Each row runs the same commits once on a plain folder and once through a bindfs FUSE
        // view of a folder.
        QTest::addColumn<bool>("fuse");
        QTest::newRow("local file system") << false;
        QTest::newRow("FUSE mount") << true;
    }
    void publishingDoesNotReplace()
    {
        QFETCH(bool, fuse);
        // In the FUSE row, below is the real folder and mount shows it through bindfs. All files
        // are then made and committed through the mount.
        const QString below = path(fuse ? "fuse-below" : "plain"), mount = path("fuse");
        QVERIFY(QDir().mkpath(below));
        QString folder = below;
        if (fuse) {
            QVERIFY(QDir().mkpath(mount));
            QCOMPARE(QProcess::execute("bindfs", {below, mount}), 0);
            folder = mount;
        }
        // The destructor runs on every way out of the function, including a failed QVERIFY or
        // QCOMPARE, so the FUSE mount is not left in place.
        struct Unmount {
            bool fuse;
            QString mount;
            ~Unmount()
            {
                if (fuse)
                    QProcess::execute("fusermount", {"-u", mount});
            }
        } unmount{fuse, mount};
        // Every name gets a stored file holding "ours". taken.odt and replaced.odt also get an
        // existing output holding "theirs", while new.odt has none.
        for (const char* name : {"new.odt", "taken.odt", "replaced.odt"}) {
            QVERIFY(writeBytes(folder + "/" + name + ".stored", "ours"));
            if (QByteArray(name) != "new.odt")
                QVERIFY(writeBytes(folder + "/" + name, "theirs"));
        }
        // The third argument says whether an existing output may be replaced. Here it may not, and
        // the name is free.
        commitOutput(folder + "/new.odt.stored", folder + "/new.odt", false);
        QCOMPARE(fileBytes(folder + "/new.odt"), QByteArray("ours"));
        // Not allowed to replace an existing output, the commit must fail with this text and leave
        // "theirs" in place.
        const QString failure = failureOf([&] { commitOutput(folder + "/taken.odt.stored", folder + "/taken.odt", false); });
        QVERIFY2(failure.contains("another program made the output meanwhile; it is not replaced"), qPrintable(failure));
        QCOMPARE(fileBytes(folder + "/taken.odt"), QByteArray("theirs"));
        commitOutput(folder + "/replaced.odt.stored", folder + "/replaced.odt", true);
        QCOMPARE(fileBytes(folder + "/replaced.odt"), QByteArray("ours"));
        // Each successful commit uses up its stored file, while the refused one keeps its file, so
        // only taken.odt.stored is left.
        QCOMPARE(QDir(folder).entryList({"*.stored"}), QStringList{"taken.odt.stored"});
    }

    // Two runs of the office route into one output folder: every output is told as changed
    // by exactly one of them; the other refuses it.
    void twoRunsIntoOneFolder()
    {
        const QString folder = path("two-runs"), out = path("two-runs-out");
        QVERIFY(QDir().mkpath(folder) && QDir().mkpath(out));
        QStringList documents;
        for (int i = 0; i < 4; ++i) {
            documents << QStringLiteral("%1/d%2.rtf").arg(folder).arg(i);
            QVERIFY(writeBytes(documents.back(), "{\\rtf1\\ansi\\pard text\\par}"));
        }
        QList<QProcess*> runs;
        for (const char* title : {"first", "second"}) {
            // Both runs start before either is awaited, so they overlap on the same four documents
            // and the same output folder. Each process is deleted as soon as its output is read.
            auto* p = new QProcess(this);
            p->setProcessChannelMode(QProcess::MergedChannels);
            p->start(QStringLiteral(HV_BATCH_EXE), QStringList{"--engine", "office", "--jobs", "1", "--title", title, "-o", out} + documents);
            runs << p;
        }
        QMap<QString, int> changed;
        for (QProcess* p : runs) {
            QVERIFY(p->waitForFinished(600000));
            const QString said = QString::fromUtf8(p->readAll());
            // Captures the output path of each "changed X -> Y (office)" line, and the count per
            // path is summed over both runs.
            static const QRegularExpression line("changed \\S+ -> (\\S+) \\(office\\)");
            for (auto m = line.globalMatch(said); m.hasNext();)
                ++changed[m.next().captured(1)];
            delete p;
        }
        // Four keys mean every output was changed by some run. A count of 1 for each means no
        // output was told as changed by both.
        QCOMPARE(changed.keys().size(), 4);
        for (auto it = changed.cbegin(); it != changed.cend(); ++it)
            QVERIFY2(it.value() == 1, qPrintable(it.key() + " was told as changed by both runs"));
    }
};

// Runs the test object under a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(TestOfficeIsolation)
#include "test_office_isolation.moc"
