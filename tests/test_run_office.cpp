// The whole way through the pages with a real office: rows in the list, choices made on the
// options page's controls, Start, and the stored files read back from disk.
#include "OfficeFixtures.h"
#include "Packages.h"
#include "ScriptedDialogs.h"
#include "TestSettings.h"

#include "filelist/Form1.h"
#include "propertyrun/Form2.h"
#include "shell/Events.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

// Drives both forms as a user would, against a real office, then checks the stored files on disk
// and that the sources were left unchanged.
class RunWithOfficeTest : public QObject {
    Q_OBJECT
    TestSettings settings;
    QTemporaryDir dir;
    OfficeForTest office;

    // A file that cannot be opened reads as empty bytes rather than failing the test at this
    // point.
    static QByteArray bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The click lands near the left edge at half height, on the option's indicator.
    static void click(QRadioButton* option) { QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(4, option->height() / 2)); }

private slots:
    void endToEnd()
    {
        // The folders hold a space and a '#', and one file name holds a space, '#', 'ü' and 'ß',
        // so paths that are not plain are covered.
        const QString in = dir.path() + "/in put/";
        const QString out = dir.path() + "/out#put/";
        QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
        // The keyword "beta, gamma" is a single keyword with a comma in it, so keeping the
        // keywords must not split it.
        const Meta original{"Original title", "Original subject", "Original\ncomment", {"alpha", "beta, gamma"}};
        const QStringList sources{in + "report.odt", in + "Vorlage.ott", in + "a b#ü ß.odt"};
        try {
            makeDocument(*office, sources[0], "writer8", original);
            makeDocument(*office, sources[1], "writer8_template", original);
            makeDocument(*office, sources[2], "writer8", original);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        // The source bytes are saved now so the loop below can prove the first run wrote nothing
        // back into them.
        QList<QByteArray> before;
        for (const auto& s : sources)
            before << bytes(s);

        // Records failure and information messages so the test can compare their texts afterwards.
        ScriptedDialogs d;
        Form1 form1(*office);
        QVERIFY(form1.Form_Load());
        form1.appendRow(sources[0]);
        // This row is the second of four and is never created, so exactly one document is expected
        // to fail.
        form1.appendRow(in + "missing.odt");
        form1.appendRow(sources[1]);
        form1.appendRow(sources[2]);
        Form2 form2(*office, &form1, form1.documents());
        form1.setOptionsPage([&] { return &form2; });
        form2.Form_Load();
        // Shortens the pause between documents to a tenth of a second.
        form2.run().pacing().pause = [] { WaitSeconds(0.1); };
        form1.show();
        form1.PushButton2_Click();
        QVERIFY(form2.isVisible());

        // Title from the file name, a new subject, keywords kept, comments typed.
        click(form2.Option1);
        QTest::keyClicks(form2.Text2, "Neues Thema");
        // The text goes in at the cursor after the typed part, making the subject "Neues Thema –
        // ĉu?".
        form2.Text2->insert(" – ĉu?");
        click(form2.Option14);
        form2.Text8->setText("Line one\nLine two");
        form2.Text13->setText(out);
        QTest::mouseClick(form2.PushButton1, Qt::LeftButton);

        // The missing document is reported in plain words, starting with its load; the others all
        // change, and the end says that one did not.
        QVERIFY(!d.failures().isEmpty());
        QVERIFY2(d.failures().first().contains("at line 144"), qPrintable(d.failures().join("\n")));
        QVERIFY2(d.failures().first().contains(": file not found\r\n"), qPrintable(d.failures().first()));
        QCOMPARE(d.informations(), QStringList{"Finished with failures: 1 of 4 documents were not changed."});
        // The template is stored with ".odt", while its title keeps ".ott" because the title comes
        // from the source's file name.
        const QStringList outputs{out + "report.odt", out + "Vorlage.odt", out + "a b#ü ß.odt"};
        const QStringList titles{"report.odt", "Vorlage.ott", "a b#ü ß.odt"};
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(QFile::exists(outputs[i]), qPrintable(outputs[i]));
            const Meta meta = readMeta(outputs[i]);
            QCOMPARE(meta.title, titles[i]);
            QCOMPARE(meta.subject, QStringLiteral("Neues Thema – ĉu?"));
            QCOMPARE(meta.keywords, original.keywords);
            QCOMPARE(meta.description, QStringLiteral("Line one\nLine two"));
            QCOMPARE(bytes(sources[i]), before[i]);
        }
        // Exactly three files must exist, so nothing at all was written for the missing document.
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 3);

        // The same documents kept as they are: the properties change inside each, and every
        // member but meta.xml (and a template's type, in mimetype and the manifest) keeps its bytes.
        const QString kept = dir.path() + "/kept/";
        QVERIFY(QDir().mkpath(kept));
        // The dialog record and the list are cleared, so this run is judged only on its own
        // messages and its three rows.
        d.clear();
        form1.ListView1->clear();
        for (const QString& source : sources)
            form1.appendRow(source);
        QTest::mouseClick(form2.KeepDocuments, Qt::LeftButton, {}, QPoint(6, form2.KeepDocuments->height() / 2));
        form2.Text13->setText(kept);
        QTest::mouseClick(form2.PushButton1, Qt::LeftButton);
        // The missing file is not listed again, so this run must finish with no failures and a
        // plain "Done.".
        QVERIFY2(d.failures().isEmpty(), qPrintable(d.failures().join("\n")));
        QCOMPARE(d.informations(), QStringList{"Done."});
        for (int i = 0; i < 3; ++i) {
            const QString output = kept + QFileInfo(outputs[i]).fileName();
            const Meta meta = readMeta(output);
            QCOMPARE(meta.title, titles[i]);
            QCOMPARE(meta.subject, QStringLiteral("Neues Thema – ĉu?"));
            QCOMPARE(meta.keywords, original.keywords);
            QCOMPARE(meta.description, QStringLiteral("Line one\nLine two"));
            // Members are compared by position, so the order and the names must match as well as
            // the count.
            const auto before = zipMembers(sources[i]), after = zipMembers(output);
            QCOMPARE(after.size(), before.size());
            for (size_t m = 0; m < before.size(); ++m) {
                QCOMPARE(after[m].name, before[m].name);
                // meta.xml changes with the properties, and for the template the mimetype and
                // manifest change with its type, so only the other members must keep their raw
                // bytes and CRC.
                if (before[m].name != "meta.xml" && before[m].name != "mimetype" && before[m].name != "META-INF/manifest.xml")
                    QVERIFY2(after[m].raw == before[m].raw && after[m].crc == before[m].crc, before[m].name.constData());
            }
            // The first member must hold the text document type even for the template, so the
            // template is now stored as a plain text document.
            QCOMPARE(after.front().data, QByteArray("application/vnd.oasis.opendocument.text"));
        }
    }
};

QTEST_MAIN(RunWithOfficeTest)
#include "test_run_office.moc"
