// The real halvorine-batch on a file system that takes no byte and reports no error (every write
// to a file returns 0): each document fails within its time, nothing takes an output's name, and
// every source keeps its bytes. No office starts.
#include "Packages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

class TestShortWrites : public QObject {
    Q_OBJECT

private slots:
    // Six rows: each of the three formats is run once writing into the "out" folder and once in
    // place.
    void documentFailsAndNothingIsLost_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("inPlace");
        for (const char* name : {"a.odt", "a.fodt", "a.docx"}) {
            QTest::addRow("%s, new output", name) << QString::fromLatin1(name) << false;
            QTest::addRow("%s, in place", name) << QString::fromLatin1(name) << true;
        }
    }

    // Builds one source document, runs the real batch executable with every write failing, and
    // then checks the exit code, the error text, and that both folders are as they were.
    void documentFailsAndNothingIsLost()
    {
        QFETCH(QString, name);
        QFETCH(bool, inPlace);
        QTemporaryDir root;
        // "out" is made even for in-place rows, so the check at the end can prove it stays empty
        // either way.
        QVERIFY(QDir(root.path()).mkpath("in") && QDir(root.path()).mkpath("out"));
        const QString source = root.path() + "/in/" + name;
        const Meta meta{"Old title", "Subject", "Comments", {"one"}};
        // The builder is chosen by suffix. ".fodt" falls through to the flat XML branch, which is
        // written whole with writeBytes and so is the only one checked for success here.
        if (name.endsWith(".odt"))
            makePackage(source, meta);
        else if (name.endsWith(".docx"))
            makeOoxmlPackage(source, &meta);
        else
            QVERIFY(writeBytes(source, flatOdf(&meta, QStringLiteral("application/vnd.oasis.opendocument.text"))));
        // A snapshot of the source, taken before the run and compared byte for byte afterwards.
        const QByteArray before = fileBytes(source);

        QProcess p;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The preloaded library's path comes from a build macro. It is inserted into a copy of the
        // system environment, so the child inherits everything else.
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(HV_WRITE_NOTHING));
        p.setProcessEnvironment(environment);
        // "--jobs 1" keeps a single worker. The source path comes last, after either "--in-place"
        // or "-o" with the output folder.
        p.start(QStringLiteral(HV_BATCH_EXE), QStringList{"--engine", "package", "--title", "New title", "--jobs", "1"}
                                                  + (inPlace ? QStringList{"--in-place"} : QStringList{"-o", root.path() + "/out"})
                                                  + QStringList{source});
        // Asking again for ever would never end.
        if (!p.waitForFinished(60000)) {
            // The process is killed and then waited on, so it is gone before QFAIL leaves the
            // test.
            p.kill();
            p.waitForFinished();
            QFAIL("halvorine-batch did not end on a file system that takes no byte");
        }
        // Standard error is read once, before any check, so each failing check can print it.
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 1, qPrintable(err));
        // Both words must appear: the document is reported as failed, and the cause is the I/O
        // error the writes produced.
        QVERIFY2(err.contains("failed") && err.contains("Input/output error"), qPrintable(err));
        QCOMPARE(fileBytes(source), before);
        // Only the source's own name may remain in "in". A temporary or hidden file left beside it
        // in place would show up here.
        QCOMPARE(QDir(root.path() + "/in").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{name});
        QCOMPARE(QDir(root.path() + "/out").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestShortWrites)
#include "test_short_writes.moc"
