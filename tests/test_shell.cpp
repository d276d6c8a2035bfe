#include "ScriptedDialogs.h"
#include "TestSettings.h"
#include "Unprivileged.h"
#include "KeywordCases.h"

#include "shell/Dialogs.h"
#include "shell/FailureReport.h"
#include "shell/Keywords.h"
#include "shell/Outputs.h"
#include "shell/Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class ShellTest : public QObject {
    Q_OBJECT
    TestSettings settings;

    void guardAgreesWithTheWholeResolution(bool unlistable, bool crowded = false)
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        QVERIFY(QDir(root).mkpath(QStringLiteral("real/sub")));
        QFile file(root + QStringLiteral("/real/a.odt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const auto link = [&](const char* target, const char* name) {
            QVERIFY(::symlink(target, QFile::encodeName(root + QLatin1Char('/') + QLatin1String(name)).constData()) == 0);
        };
        link("real", "folderlink");
        link("real/a.odt", "filelink.odt");
        link("real/nothing.odt", "dangling.odt");
        link("a.odt", "real/inner.odt");
        for (int k = 0; crowded && k < 2000; k += 2) {
            QFile other(root + QStringLiteral("/real/f%1.odt").arg(k));
            QVERIFY(other.open(QIODevice::WriteOnly));
        }
        if (crowded)
            link("a.odt", "real/later.odt");
        const QByteArray sealed = QFile::encodeName(root + QStringLiteral("/real"));
        if (unlistable)
            QVERIFY(::chmod(sealed.constData(), 0333) == 0);
        const auto unseal = qScopeGuard([&] { ::chmod(sealed.constData(), 0755); });
        const QStringList paths{
            QStringLiteral("/real/a.odt"),          QStringLiteral("/real/missing.odt"),   QStringLiteral("/folderlink/a.odt"),
            QStringLiteral("/folderlink/new.odt"),  QStringLiteral("/filelink.odt"),       QStringLiteral("/dangling.odt"),
            QStringLiteral("/real/sub/../a.odt"),   QStringLiteral("/folderlink/sub/.."),  QStringLiteral("/nowhere/a.odt"),
            QStringLiteral("/real/sub"),            QStringLiteral("/real//a.odt"),        QStringLiteral("/real/inner.odt"),
        };
        OutputGuard guard;
        for (const QString& path : paths) {
            QCOMPARE(guard.identityOf(root + path), OutputGuard::identity(root + path));
            QCOMPARE(guard.identityOf(root + path), OutputGuard::identity(root + path)); // and again, from what it kept
        }
        // A crowded folder is asked name by name until it is worth listing, then listed: a link
        // asked for after the change is still found.
        if (crowded) {
            for (int k = 0; k < 400; ++k) {
                const QString path = root + QStringLiteral("/real/f%1.odt").arg(k);
                QCOMPARE(guard.identityOf(path), OutputGuard::identity(path));
            }
            QCOMPARE(guard.identityOf(root + QStringLiteral("/real/later.odt")), guard.identityOf(root + QStringLiteral("/real/a.odt")));
        }
        QCOMPARE(guard.identityOf(root + QStringLiteral("/folderlink/a.odt")), guard.identityOf(root + QStringLiteral("/filelink.odt")));
        QCOMPARE(guard.identityOf(root + QStringLiteral("/real/inner.odt")), guard.identityOf(root + QStringLiteral("/real/a.odt")));
    }

private slots:
    void init() { settings.reset(); }

    // The guard lists a folder once for all its names; what it finds must be what a whole
    // resolution of each path finds, or a document could be stored over another one.
    void guardIdentityIsTheWholeResolution()
    {
        guardAgreesWithTheWholeResolution(false);
        guardAgreesWithTheWholeResolution(false, true);
    }

    // A folder that may be entered but not listed (root lists every folder): its links are
    // still found, name by name.
    void guardIdentityInAnUnlistableFolder()
    {
        RUN_CASE_UNPRIVILEGED();
        guardAgreesWithTheWholeResolution(true);
    }

    // The table that an office test measures through LibreOffice itself.
    void keywordsSplitAsTheOfficeSplitsThem()
    {
        for (const auto& [text, expected] : keywordCases())
            QCOMPARE(keywordsFromText(text), expected);
    }

    // The bounds of what the rule trims: each character just inside and just outside a range of
    // white space, at both ends of a keyword.
    void keywordRuleBounds_data()
    {
        QTest::addColumn<QChar>("c");
        QTest::addColumn<bool>("trimmed");
        for (const char16_t c : {u'\x01', u'\x1f', u' ', u'\u2000', u'\u200a', u'\u200b', u'\u2028', u'\u2029'})
            QTest::addRow("U+%04X trimmed", unsigned(c)) << QChar(c) << true;
        for (const char16_t c : {u'\0', u'!', u'\u1fff', u'\u200c', u'\u2027', u'\u202a'})
            QTest::addRow("U+%04X kept", unsigned(c)) << QChar(c) << false;
    }
    void keywordRuleBounds()
    {
        QFETCH(QChar, c);
        QFETCH(bool, trimmed);
        const QString word = QString(c) + QStringLiteral("w") + c;
        QCOMPARE(trimmedKeyword(word), trimmed ? QStringLiteral("w") : word);
        QCOMPARE(keywordsFromText(QStringLiteral("a,") + word + QStringLiteral(",b")),
                 (QStringList{QStringLiteral("a"), trimmed ? QStringLiteral("w") : word, QStringLiteral("b")}));
        // A piece of white space alone is no keyword.
        QCOMPARE(keywordsFromText(QStringLiteral("a,") + c + QStringLiteral(",b")).size(), trimmed ? 2 : 3);
    }

    void reportTextAndBox()
    {
        ScriptedDialogs d;
        Statements s(location::Form1_PushButton2_Click, failureBox(nullptr));
        s.run(100, [] { throw Failure(QStringLiteral("first line\nsecond line")); });
        QCOMPARE(d.failures(),
                 QStringList{QStringLiteral("first line\nsecond line\r\n"
                                            "in Quillmark2021/08/31.Form1.PushButton2_Click at line 100\r\r"
                                            "Please email screenshot of this message to ")
                             + product::SupportAddress});
        QCOMPARE(QString::fromLatin1(FailureCaption), QStringLiteral("Application Error"));
    }

    // Every failure is reported with the number of its statement, the handler goes on, and a
    // failure inside a called procedure quotes the calling statement.
    void handlerGoesOnAfterEachFailure()
    {
        ScriptedDialogs d;
        QStringList ran;
        auto procedure = [&] {
            ran << "procedure";
            throw std::runtime_error("deep failure");
            ran << "never";
        };
        Statements s(location::AddFolder_GetSubDirectories2016, failureBox(nullptr));
        s.run(100, [&] { ran << "100"; });
        s.run(102, procedure);
        s.run(104, [&] { ran << "104"; throw 42; });
        s.run(106, [&] { ran << "106"; });
        QCOMPARE(ran, (QStringList{"100", "procedure", "104", "106"}));
        QCOMPARE(s.failures(), 2);
        QCOMPARE(d.failures().size(), 2);
        QVERIFY(d.failures()[0].startsWith("deep failure\r\nin Tessaline2021/08/31.AddFolder.GetSubDirectories2016 at line 102\r\r"));
        QVERIFY(d.failures()[1].contains("at line 104\r"));
    }

    // A reporter of its own takes the failures instead of the box (a command line has no boxes).
    void reporterTakesFailures()
    {
        ScriptedDialogs d;
        QStringList seen;
        Statements s(location::Run, [&](const QString& location, const QString& description, int line) {
            seen << QStringLiteral("%1|%2|%3").arg(location, description).arg(line);
        });
        s.run(144, [] { throw Failure("cannot load"); });
        QCOMPARE(seen, QStringList{"in Quillmark2021/08/31.Form2.PushButton1_Click |cannot load|144"});
        QVERIFY(d.shown.isEmpty());
    }

    // A failing test of a conditional step resumes inside the guarded statements.
    void failingTestRunsGuardedStatements()
    {
        ScriptedDialogs d;
        Statements s(location::Form1_Form_Load, failureBox(nullptr));
        bool guarded = false;
        if (s.test(108, []() -> bool { throw Failure("cannot read"); }))
            s.run(110, [&] { guarded = true; });
        QVERIFY(guarded);
        QCOMPARE(d.failures().size(), 1);
        QVERIFY(!s.test(112, [] { return false; }));
    }

    void applicationTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("product") << QStringLiteral("Halvorine Batch Document Metadata");
    }
    void applicationTitle()
    {
        QFETCH(QString, title);
        SetApplicationTitle();
        QCOMPARE(::applicationTitle(), title);
        QVERIFY(::applicationTitle().size() <= 40); // the rule that shortens the product name
    }

    void settingDefaultsWhenAbsent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        for (const char* name : {"Text1", "Text2", "Text7", "Text8", "LastFolder", "LastFolderDot", "Snapshot"})
            QTest::newRow(name) << name << "";
        QTest::newRow("Extension") << "Extension" << "odt";
        // The "Do not change" options are the selected ones.
        for (const char* name : {"Option2", "Option5", "Option14", "Option16"})
            QTest::newRow(name) << name << "1";
        for (const char* name : {"Option1", "Option3", "Option4", "Option15", "Option17"})
            QTest::newRow(name) << name << "0";
    }
    void settingDefaultsWhenAbsent()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(readSetting(key::named(name)), expected);
        QCOMPARE(key::named(name).name, name);
    }

    void aDefaultGivenByTheReaderIsText()
    {
        QCOMPARE(readSetting(key::Option1, true), QStringLiteral("True"));
        QCOMPARE(readSetting(key::Option1, 7), QStringLiteral("7"));
        QCOMPARE(readSetting(key::Text13), GetDesktopFolder());
        QVERIFY_THROWS_EXCEPTION(Failure, key::named("Option6"));
    }

    void storedTextsReadBackAsStored()
    {
        writeSetting(key::Snapshot, QString());
        QCOMPARE(readSetting(key::Snapshot, QStringLiteral("default")), QString());
        writeSetting(key::Extension, QString());
        QCOMPARE(readSetting(key::Extension), QString());
        const QString odd = QStringLiteral("Ünïcödé, \"quoted\"; = [x] \\ / %1 #");
        writeSetting(key::Text1, odd);
        QCOMPARE(readSetting(key::Text1), odd);
        // Stored as text: a value written as "1" stays the text "1".
        writeSetting(key::Option1, QStringLiteral("True"));
        QCOMPARE(readSetting(key::Option1, 0), QStringLiteral("True"));
    }

    void booleanReader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // 1 true, 0 false, -1 failure
        QTest::newRow("True") << "True" << 1;
        QTest::newRow("False") << "False" << 0;
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("-1") << "-1" << 1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("word") << "yes" << -1;
    }
    void booleanReader()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        if (expected < 0)
            QVERIFY_THROWS_EXCEPTION(Failure, toBoolean(text));
        else
            QCOMPARE(toBoolean(text), expected == 1);
    }

    // A store that cannot be read fails the reading handler, which reports and goes on.
    void unreadableStoreIsAFailureOfTheReader()
    {
        RUN_CASE_UNPRIVILEGED();
        writeSetting(key::Text1, "x");
        QFile(settings.file()).setPermissions(QFileDevice::WriteOwner);
        ScriptedDialogs d;
        Statements s(location::Form2_Form_Load, failureBox(nullptr));
        bool next = false;
        s.run(114, [] { readSetting(key::Text1); });
        s.run(116, [&] { next = true; });
        QFile(settings.file()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(d.failures().size(), 1);
        QVERIFY(d.failures()[0].startsWith("Cannot read the setting \"Text1\": the settings store cannot be accessed"));
        QVERIFY(next);
    }

    // A write that fails (the settings folder read-only) is reported; later reads still give what
    // the store holds, and once the folder is writable again, writes work again.
    void readsAfterAFailedWrite()
    {
        RUN_CASE_UNPRIVILEGED();
        writeSetting(key::Text1, "kept");
        const QString folder = QFileInfo(settings.file()).path();
        const auto writable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        auto restore = qScopeGuard([&] { QFile::setPermissions(folder, writable); });

        ScriptedDialogs d;
        Statements s(location::Form2_Form_Load, failureBox(nullptr));
        s.run(114, [] { writeSetting(key::Text2, "lost"); });
        s.run(116, [] { writeSetting(key::Text1, "changed"); });
        QCOMPARE(d.failures().size(), 2);
        QVERIFY(d.failures()[0].startsWith("Cannot store the setting \"Text2\""));
        QVERIFY(d.failures()[1].contains("at line 116"));
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(readSetting(key::Text1), QStringLiteral("kept"));
            QCOMPARE(readSetting(key::Text2, "absent"), QStringLiteral("absent"));
        }

        restore.dismiss();
        QVERIFY(QFile::setPermissions(folder, writable));
        writeSetting(key::Text2, "stored");
        QCOMPARE(readSetting(key::Text2), QStringLiteral("stored"));
        QCOMPARE(readSetting(key::Text1), QStringLiteral("kept"));
        QCOMPARE(d.failures().size(), 2);
    }

    // Content the store cannot parse is replaced by the next write, which is no failure.
    void garbageIsReplacedByAWrite_data()
    {
        QTest::addColumn<QByteArray>("garbage");
        QTest::newRow("percent") << QByteArray("%");
        QTest::newRow("quote and at") << QByteArray("\"b@]@a;");
        QTest::newRow("control bytes") << QByteArray("\xff\x00\n#\x00,\\", 7);
        QTest::newRow("open section") << QByteArray("[General\nText1=");
    }
    void garbageIsReplacedByAWrite()
    {
        QFETCH(QByteArray, garbage);
        settings.writeRaw(garbage);
        ScriptedDialogs d;
        Statements s(location::Form1_Form_Load, failureBox(nullptr));
        s.run(110, [&] { writeSetting(key::Snapshot, "after"); });
        QVERIFY2(d.failures().isEmpty(), qPrintable(d.failures().join('\n')));
        QCOMPARE(readSetting(key::Snapshot), QStringLiteral("after"));
    }

    void garbageStoreDoesNotCrash()
    {
        settings.writeRaw(QByteArray("\x00\xff[[[=\n\x01\x02garbage=\"\n", 22));
        ScriptedDialogs d;
        Statements s(location::Form1_Form_Load, failureBox(nullptr));
        s.run(108, [&] { readSetting(key::Snapshot); });
        s.run(110, [&] { writeSetting(key::Snapshot, "after"); });
        // The store reads past what it cannot parse, and the write replaces it: no failure.
        QCOMPARE(d.failures(), QStringList());
        QCOMPARE(readSetting(key::Snapshot), QStringLiteral("after"));
    }
};

QTEST_GUILESS_MAIN(ShellTest)
#include "test_shell.moc"
