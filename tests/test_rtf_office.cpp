// RTF changed by the package engine, read back by one real office: LibreOffice's own RTF (made
// here by its export), and Word's and WordPad's layouts written by hand. The office must read the
// new values, and show the same text before and after; ExifTool must read them too.
#include "OfficeFixtures.h"
#include "Packages.h"
#include "RtfSamples.h"
#include "package/Package.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace package;

namespace {

// A text document with properties that LibreOffice stores as RTF of its own kind (a title beyond
// the code page in an {\upr} pair, keywords joined, a comment with a tab).
const QByteArray FlatText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
    "<office:meta><dc:title>Tïtel Жук {x} \\y</dc:title><dc:subject>Behalten</dc:subject><meta:keyword>alt</meta:keyword><dc:description>Eins\tzwei</dc:description></office:meta>\n"
    "<office:body><office:text><text:p>Grüße aus dem Text.</text:p><text:p>Zweite Zeile € und Ж.</text:p></office:text></office:body></office:document>\n";

} // namespace

// Runs each sample RTF through changeProperties and then has one office, started once for all
// rows, load the result and read its properties back; the rows differ only in how the source RTF
// is made and which subject it already holds.
class TestRtfOffice : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Created in initTestCase and reset in cleanupTestCase, so the same office process serves
    // every row of readByOffice.
    std::unique_ptr<OfficeForTest> office_;

    // The document at source stored by the office with filter at target.
    void store(const QString& source, const QString& target, const QString& filter)
    {
        office::Office& o = **office_;
        // Each call opens the document in a new frame ("_blank"), saves a copy through the given
        // filter and closes it again, so no document stays open between calls.
        const office::DocumentRef document = o.loadComponentFromURL(office::fileUrl(source), QStringLiteral("_blank"), 0, {});
        o.executeDispatch(o.frameOf(document), office::SaveAs, QString(), 0,
                          {{"URL", office::fileUrl(target)}, {"FilterName", filter}, {"Overwrite", true}});
        o.close(document, true);
    }

    // The document's text as the office shows it.
    QByteArray textOf(const QString& source)
    {
        // The text copy is named after the source plus ".txt", so "word.doc" and "out-word.doc"
        // give "word.doc.txt" and "out-word.doc.txt" and the two renderings never overwrite each
        // other.
        const QString text = source + QStringLiteral(".txt");
        store(source, text, QStringLiteral("Text"));
        return fileBytes(text);
    }

private slots:
    // The service manager and the desktop must exist before store or readByOffice can load any
    // document.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        office_ = std::make_unique<OfficeForTest>();
        (*office_)->obtainServiceManager();
        (*office_)->createInstance(QStringLiteral("com.sun.star.frame.Desktop"));
    }
    void cleanupTestCase() { office_.reset(); }

    // The name picks both how the source is made and its file suffix; subject is what the source
    // already holds, and since the changes never touch it, it must read the same afterwards.
    void readByOffice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("subject");
        QTest::newRow("LibreOffice's export") << "libreoffice.rtf" << "Behalten";
        QTest::newRow("Word's layout, named .doc") << "word.doc" << "Betreff";
        // WordPad's layout has no information group at all, so its subject reads as empty before
        // and after.
        QTest::newRow("WordPad's, without {\\info}") << "wordpad.rtf" << "";
    }

    void readByOffice()
    {
        QFETCH(QString, name);
        QFETCH(QString, subject);
        // Source and output share the temporary folder, e.g. "word.doc" is changed into
        // "out-word.doc".
        const QString source = dir_.filePath(name), output = dir_.filePath(QStringLiteral("out-") + name);
        // For this row the RTF comes from the office's own export of FlatText, and the check makes
        // sure that export really holds the paired title versions the engine has to rewrite.
        if (name.startsWith(QLatin1String("libreoffice"))) {
            const QString flat = dir_.filePath(QStringLiteral("libreoffice.fodt"));
            QVERIFY(writeBytes(flat, FlatText));
            store(flat, source, QStringLiteral("Rich Text Format"));
            QVERIFY2(fileBytes(source).contains("{\\upr{\\title "), "LibreOffice's export has no pair of title versions");
        } else {
            // A name beginning with "word." gets Word's layout, and any other name gets WordPad's.
            QVERIFY(writeBytes(source, name.startsWith(QLatin1String("word.")) ? WordLayoutRtf : WordPadRtf));
        }
        // Reading the subject first confirms the sample holds what the row expects before anything
        // is changed.
        QCOMPARE(readProperties(source).subject, subject);
        Changes changes;
        changes.title = QStringLiteral("Neuer Titel äöü Жук");
        changes.keywords = QStringList{QStringLiteral("eins"), QStringLiteral("zwei"), QStringLiteral("drei")};
        changes.description = QStringLiteral("Kommentar\tmit Tab");
        changeProperties(source, output, changes);
        // Even the row named ".doc" must still come out as RTF.
        QVERIFY(fileBytes(output).startsWith("{\\rtf1"));

        office::Office& o = **office_;
        const office::DocumentRef document = o.loadComponentFromURL(office::fileUrl(output), QStringLiteral("_blank"), 0, {});
        const office::DocumentInfo info = o.documentInfo(document);
        o.close(document, true);
        QCOMPARE(info.title, *changes.title);
        QCOMPARE(info.subject, subject);
        QCOMPARE(info.keywords, *changes.keywords);
        QCOMPARE(info.description, *changes.description);
        // The engine's own reading of the output must agree with everything the office read, not
        // just the fields changed here.
        QCOMPARE(readProperties(output), info);
        // The office's plain-text rendering of the source and of the output must be byte for byte
        // the same, so changing the header left the visible text alone.
        const QByteArray before = textOf(source);
        QVERIFY(!before.trimmed().isEmpty());
        QCOMPARE(textOf(output), before);

        // ExifTool is optional: without it the row ends here, having passed the office's checks.
        if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
            return;
        QProcess p;
        p.start(QStringLiteral("exiftool"), {"-j", "-Title", "-Subject", "-Keywords", "-Comments", output});
        QVERIFY(p.waitForFinished(60000));
        // With -j ExifTool prints a JSON array holding one object per file, and only one file is
        // given.
        const QJsonObject read = QJsonDocument::fromJson(p.readAllStandardOutput()).array().at(0).toObject();
        QCOMPARE(read.value("Title").toString(), *changes.title);
        // Going through QVariant turns an absent "Subject" key into an empty string, which is what
        // the WordPad row expects.
        QCOMPARE(read.value("Subject").toVariant().toString(), subject);
        // ExifTool is expected to report the three keywords as a single string joined by ", ".
        QCOMPARE(read.value("Keywords").toString(), QStringLiteral("eins, zwei, drei"));
        QCOMPARE(read.value("Comments").toString(), *changes.description);
    }
};

QTEST_GUILESS_MAIN(TestRtfOffice)
#include "test_rtf_office.moc"
