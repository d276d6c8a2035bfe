// Documents of every format, changed by the package engine, read back by one real office: it
// must show the values our reader shows, the keywords the same list in every format.
#include "OfficeFixtures.h"
#include "Packages.h"
#include "package/Package.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace package;

// Each row builds a document, changes it with the package engine, and checks that our reader and
// one running office report the same properties. One office is kept for all rows.
class TestFormatsOffice : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // This is created once in initTestCase and used by every row of both test functions.
    std::unique_ptr<OfficeForTest> office_;

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        office_ = std::make_unique<OfficeForTest>();
    }
    // Releases the office when the run ends, not when the test object is destroyed.
    void cleanupTestCase() { office_.reset(); }

    // Rows marked false start without the format's metadata part. The ODF package branch below
    // always passes meta, so those two rows are marked true.
    void readByOffice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("withMeta");
        QTest::newRow("docx") << "a.docx" << true;
        QTest::newRow("docx without core.xml") << "b.docx" << false;
        QTest::newRow("xlsx") << "c.xlsx" << true;
        QTest::newRow("pptx") << "d.pptx" << true;
        QTest::newRow("ods") << "e.ods" << true;
        QTest::newRow("odp") << "f.odp" << true;
        QTest::newRow("fodt") << "g.fodt" << true;
        QTest::newRow("fods without office:meta") << "h.fods" << false;
    }

    void readByOffice()
    {
        QFETCH(QString, name);
        QFETCH(bool, withMeta);
        // Every row writes to the one folder; the distinct names keep rows apart, and the "out-"
        // prefix keeps each output apart from its source.
        const QString source = dir_.filePath(name), output = dir_.filePath(QStringLiteral("out-") + name);
        const Meta meta{QStringLiteral("Old"), QStringLiteral("Kept subject"), QStringLiteral("Old"), {"old"}};
        const QString suffix = name.section(QLatin1Char('.'), -1);
        const QString odf = QStringLiteral("application/vnd.oasis.opendocument.");
        // The type is picked by the last letter of the suffix: "ods" and "fods" end in s
        // (spreadsheet), "odp" in p (presentation), anything else is text. Only the ODF branches
        // use it.
        const QString type = odf + (suffix.endsWith(QLatin1Char('s')) ? QStringLiteral("spreadsheet")
                                    : suffix.endsWith(QLatin1Char('p')) ? QStringLiteral("presentation")
                                                                        : QStringLiteral("text"));
        if (familyOfPath(name) == Family::Ooxml) {
            makeOoxmlPackage(source, withMeta ? &meta : nullptr);
        } else if (familyOfPath(name) == Family::Odf) {
            makeOdfPackage(source, meta, type);
        } else {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Flat ODF is a single XML file, so it is written directly rather than built as a
            // package.
            f.write(flatOdf(withMeta ? &meta : nullptr, type));
        }
        // Subject is deliberately not set, so the check below shows that it survives the change.
        Changes changes;
        changes.title = QStringLiteral("Titel äöü");
        changes.keywords = QStringList{QStringLiteral("eins"), QStringLiteral("zwei"), QStringLiteral("drei")};
        changes.description = QStringLiteral("Kommentar");
        changeProperties(source, output, changes);

        const Properties ours = readProperties(output);
        office::Office& o = **office_;
        // The office gets its service manager and a Desktop instance before each load.
        o.obtainServiceManager();
        o.createInstance(QStringLiteral("com.sun.star.frame.Desktop"));
        const office::DocumentRef document = o.loadComponentFromURL(office::fileUrl(output), QStringLiteral("_blank"), 0, {});
        const office::DocumentInfo info = o.documentInfo(document);
        // The document is closed before any comparison, because a failing QCOMPARE returns at once
        // and would leave it open.
        o.close(document, true);
        QCOMPARE(info.title, *changes.title);
        QCOMPARE(info.keywords, *changes.keywords);
        QCOMPARE(info.description, *changes.description);
        // The subject is "Kept subject" from meta, or empty when the row started without metadata.
        QCOMPARE(info.subject, withMeta ? meta.subject : QString());
        // Our reader must agree with the office on all four fields, compared as whole strings and
        // lists.
        QCOMPARE(ours.title, info.title);
        QCOMPARE(ours.subject, info.subject);
        QCOMPARE(ours.keywords, info.keywords);
        QCOMPARE(ours.description, info.description);
    }

    // Office Open XML keywords as other producers write them: what our reader counts as one
    // keyword is what the office reads, before an edit and after it.
    void ooxmlKeywordsAsTheOfficeReadsThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("words and commas") << QString::fromUtf8("IDE 固态硬盘, SSD, New York");
        QTest::newRow("semicolons") << QStringLiteral("key; word; keyword");
        QTest::newRow("colon and tab") << QStringLiteral("ISO:9001\tx");
        QTest::newRow("line break") << QStringLiteral("p\nq");
        QTest::newRow("other spaces") << QString::fromUtf8("x\u00a0y\u3000z");
    }
    void ooxmlKeywordsAsTheOfficeReadsThem()
    {
        QFETCH(QString, text);
        const QString source = dir_.filePath(QStringLiteral("k.docx")), output = dir_.filePath(QStringLiteral("k-out.docx"));
        // Rows reuse both paths, so the previous row's output is removed first.
        QFile::remove(output);
        // The raw text becomes one keyword entry, so each of the office and our reader splits it
        // in its own way.
        const Meta meta{QStringLiteral("T"), {}, {}, {text}};
        makeOoxmlPackage(source, &meta);
        office::Office& o = **office_;
        const auto officeKeywords = [&](const QString& path) {
            o.obtainServiceManager();
            o.createInstance(QStringLiteral("com.sun.star.frame.Desktop"));
            const office::DocumentRef document = o.loadComponentFromURL(office::fileUrl(path), QStringLiteral("_blank"), 0, {});
            const office::DocumentInfo info = o.documentInfo(document);
            o.close(document, true);
            return info.keywords;
        };
        const QStringList before = readProperties(source).keywords;
        QCOMPARE(before, officeKeywords(source));
        Changes changes;
        // Writing back the split list plus "new" checks that an edit keeps the earlier split
        // intact.
        changes.keywords = before + QStringList{QStringLiteral("new")};
        changeProperties(source, output, changes);
        QCOMPARE(readProperties(output).keywords, *changes.keywords);
        QCOMPARE(officeKeywords(output), *changes.keywords);
    }
};

// Runs without a GUI application object, since this test shows no widgets.
QTEST_GUILESS_MAIN(TestFormatsOffice)
#include "test_formats_office.moc"
