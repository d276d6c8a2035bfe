// RTF in the package engine, on documents written by hand: what the {\info} group reads as, what
// readers could read differently (refused with the reason), that a change touches the entries'
// bytes and nothing else, and the command line on RTF under any name. No office starts.
#include "Packages.h"
#include "RtfSamples.h"
#include "package/Package.h"
#include "package/Rtf.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace package;

namespace {

// A table's marker for a property that the change keeps.
const QString Keep = QStringLiteral("<keep>");

// Turns one table cell into an optional edit. The Keep marker becomes nullopt, which leaves the
// property as it is. Any other text, the empty string included, becomes a value to store, so in
// changes_data an empty subject removes {\subject S}.
std::optional<QString> edit(const QString& value) { return value == Keep ? std::nullopt : std::optional<QString>(value); }

// Builds the Changes that changeProperties takes from four table strings, one per property, each
// either Keep or a new value.
Changes changesOf(const QString& title, const QString& subject, const QString& keywords, const QString& comments)
{
    Changes c;
    c.title = edit(title);
    c.subject = edit(subject);
    // Keywords come as one string split at ", ", and only a non-Keep cell sets them. "a, b" gives
    // {"a", "b"}, while an empty cell sets an empty list, which clears the keywords instead of
    // keeping them.
    if (keywords != Keep)
        c.keywords = keywords.isEmpty() ? QStringList() : keywords.split(QStringLiteral(", "));
    c.description = edit(comments);
    return c;
}

// A document whose picture holds binary data that looks like an {\info} group.
QByteArray withBinaryPicture()
{
    // The payload closes the picture and opens a second {\info} group with its own title. A reader
    // that counted braces instead of honouring the byte count after \bin would take "no" as the
    // title.
    const QByteArray binary = "}{\\info{\\title no}}}";
    // The number after \bin is the payload's exact size, followed by one space, so the count
    // covers precisely the bytes that follow. The reads table expects "real", the title of the
    // group after the picture.
    return "{\\rtf1\\ansi{\\pict\\bin" + QByteArray::number(binary.size()) + ' ' + binary + "}{\\info{\\title real}}x}";
}

// Result of one run of the batch executable: exit code and both output streams decoded as UTF-8.
struct Outcome {
    // Stays -1 when the process did not exit normally, so a crash never compares equal to an exit
    // code of 0 or 1.
    int status = -1;
    QString out, err;
};

// Runs the batch executable in folder with XDG_CACHE_HOME pointed at cache, so commandLine can
// later search that folder for signs that an office was started.
Outcome runBatch(const QStringList& args, const QString& folder, const QString& cache)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(HV_BATCH_EXE), args);
    // Waits up to 120 seconds. A hang aborts the whole test binary through qFatal instead of
    // returning a partial outcome.
    if (!p.waitForFinished(120000))
        qFatal("halvorine-batch did not end");
    // The streams are read only after the process ended, so both hold its complete output.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

// Tests RTF support in several ways: inspect, readProperties and changeProperties on files written
// to a temporary folder, rtf::parse, change and verifyChange called directly, and the batch
// executable run as a separate process.
class TestRtf : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Every test file lives in the one temporary folder, which goes away with the test object; a
    // later case overwrites an earlier file of the same name.
    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    // Stops the run if the temporary folder could not be created, since every case writes into it.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Each row holds raw RTF bytes and the four properties they must read as; an empty string or
    // empty list means the property is absent.
    void reads_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<QString>("comments");
        const QStringList none;
        // Escaped braces and backslash, plus a hex byte decoded through the default code page,
        // give "a{b}\c é".
        QTest::newRow("escapes, code page 1252") << QByteArray(R"({\rtf1\ansi{\info{\title a\{b\}\\c \'e9}}x})") << "a{b}\\c é" << "" << none << "";
        QTest::newRow("code page 1251") << QByteArray(R"({\rtf1\ansi\ansicpg1251{\info{\title \'c0\'c1}}x})") << "АБ" << "" << none << "";
        QTest::newRow("Mac Roman") << QByteArray(R"({\rtf1\mac{\info{\title \'8a}}x})") << "ä" << "" << none << "";
        QTest::newRow("\\u with its stand-in") << QByteArray(R"({\rtf1\ansi{\info{\title \u1046?\u-10179?\u-8704?}}x})") << "Ж😀" << ""
                                               << none << "";
        QTest::newRow("\\uc2 of the document") << QByteArray(R"({\rtf1\ansi\uc2{\info{\title A\u1046 xyB}}x})") << "AЖB" << "" << none << "";
        QTest::newRow("\\uc0 within the entry") << QByteArray(R"({\rtf1\ansi{\info{\title \uc0 \u55357\uc1 \u56832\'3f!}}x})") << "😀!"
                                                << "" << none << "";
        QTest::newRow("special characters, formatting left out")
            << QByteArray(R"({\rtf1\ansi{\info{\subject \lquote x\rquote\tab \b y\b0 \emdash}}x})") << "" << "‘x’\ty—" << none << "";
        // Keywords split at commas, with blanks trimmed and empty pieces dropped, so "a, b ,c,,"
        // gives three keywords.
        QTest::newRow("keywords split at commas") << QByteArray(R"({\rtf1\ansi{\info{\keywords a, b ,c,,}}x})") << "" << ""
                                                  << QStringList{"a", "b", "c"} << "";
        QTest::newRow("LibreOffice's pair of versions") << QByteArray(R"({\rtf1\ansi{\info{\upr{\title ?U}{\*\ud{\title \u1046?U}}}}x})")
                                                        << "ЖU" << "" << none << "";
        // A version pair for an entry that is not read (author) does not hide the title that
        // follows it.
        QTest::newRow("a pair of versions of another entry") << QByteArray(R"({\rtf1\ansi{\info{\upr{\author J?}{\*\ud{\author J\u1046?}}}{\title T}}x})")
                                                             << "T" << "" << none << "";
        // The \* prefix on a known entry does not stop it from being read as the comments.
        QTest::newRow("starred entry") << QByteArray(R"({\rtf1\ansi{\info{\*\doccomm starred}}x})") << "" << "" << none << "starred";
        QTest::newRow("binary data skipped") << withBinaryPicture() << "real" << "" << none << "";
        QTest::newRow("Word's layout") << WordLayoutRtf << "Alter Titel" << "Betreff" << QStringList{"alt", "älter"} << "Kommentar über";
        QTest::newRow("WordPad's, without {\\info}") << WordPadRtf << "" << "" << none << "";
        // Line ends and NUL bytes after the final brace are accepted, unlike the NUL inside the
        // document in refused_data.
        QTest::newRow("line ends and NUL after the end") << QByteArray(R"({\rtf1{\info{\title t}}x})" "\r\n") + QByteArray(2, '\0')
                                                         << "t" << "" << none << "";
    }

    // Writes the bytes, checks that inspect finds RTF with no refusal (showing the reason on
    // failure), then compares each read property with its column through QTEST.
    void reads()
    {
        QFETCH(QByteArray, data);
        const QString source = path(QStringLiteral("read.rtf"));
        QVERIFY(writeBytes(source, data));
        const Inspection inspection = inspect(source);
        QVERIFY2(inspection.refusal == Refusal::None, qPrintable(inspection.reason));
        QCOMPARE(inspection.family, Family::Rtf);
        const Properties p = readProperties(source);
        QTEST(p.title, "title");
        QTEST(p.subject, "subject");
        QTEST(p.keywords, "keywords");
        QTEST(p.description, "comments");
    }

    // Each row gives a file name, the bytes, and a fragment that must appear in both the
    // inspection's reason and the refused change's message.
    void refused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("reason");
        const QString rtf = QStringLiteral("x.rtf");
        QTest::newRow("two {\\info} groups") << rtf << QByteArray(R"({\rtf1{\info{\title a}}{\info{\title b}}x})") << "two {\\info} groups";
        QTest::newRow("two titles") << rtf << QByteArray(R"({\rtf1{\info{\title a}{\title b}}x})") << "two {\\title} entries";
        // An {\info} group counts only at the document's top level; inside any nested group, a
        // picture included, it is refused.
        QTest::newRow("{\\info} in a nested group") << rtf << QByteArray(R"({\rtf1{{\info{\title a}}}x})") << "inside another group";
        QTest::newRow("{\\info} in a picture") << rtf << QByteArray(R"({\rtf1{\pict{\info{\title a}}}x})") << "inside another group";
        QTest::newRow("title outside {\\info}") << rtf << QByteArray(R"({\rtf1{\info}{\title a}x})") << "outside the {\\info} group";
        QTest::newRow("title in another destination") << rtf << QByteArray(R"({\rtf1{\info{\*\company{\title a}}}x})")
                                                      << "outside the {\\info} group";
        // A space before \title puts the entry word after text in its group, which is refused.
        QTest::newRow("title not at its group's start") << rtf << QByteArray(R"({\rtf1{\info{ \title a}}x})") << "not at the start";
        QTest::newRow("a brace missing") << rtf << QByteArray(R"({\rtf1{\info{\title a}}x)") << "not closed";
        QTest::newRow("more after the end") << rtf << QByteArray(R"({\rtf1{\info{\title a}}x}{\info{\title b}})") << "after its closing brace";
        QTest::newRow("not RTF after the header") << rtf << QByteArray(R"({\rtfx{\info{\title a}}})") << "not RTF after its header";
        // \bin999 claims more bytes than the file holds.
        QTest::newRow("binary data past the end") << rtf << QByteArray(R"({\rtf1{\pict\bin999 abc}})") << "binary data runs past";
        QTest::newRow("a group in an entry") << rtf << QByteArray(R"({\rtf1{\info{\title a{\b b}}}x})") << "holds a group";
        QTest::newRow("\\par in an entry") << rtf << QByteArray(R"({\rtf1{\info{\doccomm a\par b}}x})") << "line break";
        QTest::newRow("\\u10 in an entry") << rtf << QByteArray(R"({\rtf1{\info{\doccomm a\u10?b}}x})") << "line break";
        QTest::newRow("\\~ in an entry") << rtf << QByteArray(R"({\rtf1{\info{\title a\~b}}x})") << "holds \\~";
        QTest::newRow("8-bit text not escaped") << rtf << QByteArray("{\\rtf1{\\info{\\title \xe9}}x}") << "8-bit text";
        QTest::newRow("a font's code page") << rtf << QByteArray(R"({\rtf1{\info{\title \f1\'c0}}x})") << "font's own code page";
        QTest::newRow("an unknown code page") << rtf << QByteArray(R"({\rtf1\ansi\ansicpg77777{\info{\title \'c0}}x})")
                                              << "code page 77777";
        QTest::newRow("{\\upr} without its Unicode version") << rtf << QByteArray(R"({\rtf1{\info{\upr{\title a}}}x})") << "{\\upr}";
        QTest::newRow("{\\upr} versions that differ") << rtf << QByteArray(R"({\rtf1{\info{\upr{\title Invoice}{\*\ud{\title Receipt}}}}x})")
                                                     << "two versions of its {\\title} entry differ";
        // Five thousand nested groups must be refused with a message about nesting depth.
        QTest::newRow("groups nested without end") << rtf << "{\\rtf1" + QByteArray(5000, '{') + QByteArray(5000, '}') + '}'
                                                   << "nest deeper than";
        // The explicit length keeps the bytes after the embedded NUL, which a plain literal would
        // cut off.
        QTest::newRow("a NUL byte") << rtf << QByteArray("{\\rtf1{\\info{\\title a}}\0x}", 25) << "NUL byte";
        // The content decides the family and the name must agree with it, so RTF bytes under an
        // .odt name are refused.
        QTest::newRow("RTF named .odt") << QStringLiteral("x.odt") << QByteArray(R"({\rtf1{\info{\title a}}x})") << "named odt but is RTF";
        QTest::newRow(".rtf that is no RTF") << rtf << QByteArray("plain text") << "not an RTF document";
    }

    // A refusal must hold in two places. The inspection reports it, and an attempted change throws
    // Error with the same reason, writes no output file and leaves the source bytes untouched.
    void refused()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        QFETCH(QString, reason);
        const QString source = path(name), output = path(QStringLiteral("refused-") + name);
        QVERIFY(writeBytes(source, data));
        const Inspection inspection = inspect(source);
        QVERIFY(inspection.refusal != Refusal::None);
        QVERIFY2(inspection.reason.contains(reason), qPrintable(inspection.reason));
        try {
            // Only the title changes, so the refusal comes from the document and not from the
            // values.
            changeProperties(source, output, changesOf(QStringLiteral("T"), Keep, Keep, Keep));
            // Reached only if changeProperties returned without throwing.
            QFAIL("the change was not refused");
        } catch (const Error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
        }
        QVERIFY(!QFile::exists(output));
        QCOMPARE(fileBytes(source), data);
    }

    // Each row gives source bytes, four edits (Keep or a value), the exact expected output bytes,
    // and whether exiftool's reading is checked too.
    void changes_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<QString>("comments");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("exifTool"); // ExifTool reads the values (it reads no character beyond U+FFFF)
        QTest::newRow("one entry replaced, the others as they lie")
            << QByteArray(R"({\rtf1\ansi{\info{\title Old}{\author A}{\doccomm C\'e9}}Body\par})") << "New" << Keep << Keep << Keep
            << QByteArray(R"({\rtf1\ansi{\info{\title New}{\author A}{\doccomm C\'e9}}Body\par})") << true;
        // Storing the value the entry already reads as ("O\'6cd" reads back as Old) leaves its
        // bytes as they were instead of encoding them again.
        QTest::newRow("a value held already keeps its bytes") << QByteArray(R"({\rtf1\ansi{\info{\title O\'6cd}}x})") << "Old" << Keep
                                                               << Keep << Keep << QByteArray(R"({\rtf1\ansi{\info{\title O\'6cd}}x})")
                                                               << true;
        QTest::newRow("an empty value removes its entry") << QByteArray(R"({\rtf1\ansi{\info{\title T}{\subject S}{\author A}}x\par})")
                                                          << Keep << "" << Keep << Keep
                                                          << QByteArray(R"({\rtf1\ansi{\info{\title T}{\author A}}x\par})") << true;
        // Missing entries are placed in a fixed order around the existing ones: the title before
        // the author, then keywords and comments after the subject, as the expected bytes show.
        QTest::newRow("missing entries added in Word's order")
            << QByteArray(R"({\rtf1\ansi{\info{\author A}{\subject S}}x})") << "T" << Keep << "a, b" << "C"
            << QByteArray(R"({\rtf1\ansi{\info{\title T}{\author A}{\subject S}{\keywords a, b}{\doccomm C}}x})") << true;
        // Without an {\info} group, the new group goes right after the header's tables; the
        // expected bytes are the source with the group inserted after its "19041}".
        QTest::newRow("new {\\info} after the header's tables")
            << WordPadRtf << "T" << "" << Keep << "C" << QByteArray(WordPadRtf).replace("19041}", R"(19041}{\info{\title T}{\doccomm C}})")
            << true;
        QTest::newRow("new {\\info} after the header's words") << QByteArray(R"({\rtf1\ansi\deff0 Hello\par})") << "T" << Keep << Keep
                                                               << Keep << QByteArray(R"({\rtf1\ansi\deff0 {\info{\title T}}Hello\par})")
                                                               << true;
        // Empty edits on a document without {\info} leave every byte as it was.
        QTest::newRow("nothing to store adds no {\\info}") << QByteArray(R"({\rtf1\ansi Hello\par})") << "" << "" << "" << ""
                                                           << QByteArray(R"({\rtf1\ansi Hello\par})") << true;
        QTest::newRow("\\u with the code page's byte") << QByteArray(R"({\rtf1\ansi\ansicpg1251{\info}x})") << "Жук €" << Keep << Keep
                                                       << Keep << QByteArray(R"({\rtf1\ansi\ansicpg1251{\info{\title \u1046\'c6\u1091\'f3\u1082\'ea \u8364\'88}}x})")
                                                       << true;
        QTest::newRow("escapes, a character beyond U+FFFF") << QByteArray(R"({\rtf1\ansi{\info}x})") << "a{b}\\c 😀" << Keep << Keep << Keep
                                                            << QByteArray(R"({\rtf1\ansi{\info{\title a\{b\}\\c \u-10179?\u-8704?}}x})")
                                                            << false;
        QTest::newRow("another \\uc in effect") << QByteArray(R"({\rtf1\ansi\uc2{\info{\title Old}}x})") << "Ä" << Keep << Keep << Keep
                                                << QByteArray(R"({\rtf1\ansi\uc2{\info{\title \uc1 \u196\'c4}}x})") << true;
        QTest::newRow("LibreOffice's pair of versions replaced")
            << QByteArray(R"({\rtf1\ansi{\info{\upr{\title T?}{\*\ud{\title T\u1046?}}}{\subject S}}x})") << "Neu" << Keep << Keep << Keep
            << QByteArray(R"({\rtf1\ansi{\info{\title Neu}{\subject S}}x})") << true;
        QTest::newRow("Word's layout") << WordLayoutRtf << "Neuer Titel" << Keep << "neu, älter" << "Über" << QByteArray(WordLayoutRtf)
                                              .replace("{\\title Alter Titel}", "{\\title Neuer Titel}")
                                              .replace("{\\keywords alt, \\'e4lter}", "{\\keywords neu, \\u228\\'e4lter}")
                                              .replace("{\\doccomm Kommentar \\'fcber}", "{\\doccomm \\u220\\'dcber}")
                                       << true;
    }

    // changeProperties returns the properties read before the change. The output must match the
    // expected bytes and read back as applied(before, changes); if the row asks for it, exiftool's
    // reading must agree as well.
    void changes()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, title);
        QFETCH(QString, subject);
        QFETCH(QString, keywords);
        QFETCH(QString, comments);
        QFETCH(QByteArray, expected);
        QFETCH(bool, exifTool);
        const QString source = path(QStringLiteral("change.rtf")), output = path(QStringLiteral("changed.rtf"));
        // Removes the previous row's output so a stale file cannot pass the byte comparison.
        QFile::remove(output);
        QVERIFY(writeBytes(source, data));
        const Changes changes = changesOf(title, subject, keywords, comments);
        const Properties before = readProperties(source);
        QCOMPARE(changeProperties(source, output, changes), before);
        QCOMPARE(fileBytes(output), expected);
        const Properties after = applied(before, changes);
        QCOMPARE(readProperties(output), after);
        // If exiftool cannot be found on PATH, the external check is skipped and the row still
        // passes.
        if (!exifTool || QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
            return;
        QProcess p;
        p.start(QStringLiteral("exiftool"), {"-j", "-Title", "-Subject", "-Keywords", "-Comments", output});
        QVERIFY(p.waitForFinished(60000));
        // With -j, exiftool prints a JSON array with one object per file; this run names one file,
        // so the first object is the output.
        const QJsonObject read = QJsonDocument::fromJson(p.readAllStandardOutput()).array().at(0).toObject();
        QCOMPARE(read.value("Title").toVariant().toString(), after.title);
        QCOMPARE(read.value("Subject").toVariant().toString(), after.subject);
        // exiftool reports the keywords as one string, so the list is joined with ", " before
        // comparing.
        QCOMPARE(read.value("Keywords").toVariant().toString(), after.keywords.join(QStringLiteral(", ")));
        QCOMPARE(read.value("Comments").toVariant().toString(), after.description);
    }

    // Values that an RTF entry cannot hold so they read back unchanged, each with the reason
    // expected in the refusal.
    void valuesRtfCannotHold_data()
    {
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<QString>("comments");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a line break") << Keep << "one\ntwo" << "line break";
        // A single keyword containing a comma would split into two on reading, so storing it is
        // refused.
        QTest::newRow("a keyword with a comma") << "a,b" << Keep << "would not read back as one keyword";
    }

    // Each such value must make changeProperties throw Error with Refusal::NotStored and a
    // matching message, leaving no output file.
    void valuesRtfCannotHold()
    {
        QFETCH(QString, keywords);
        QFETCH(QString, comments);
        QFETCH(QString, reason);
        const QString source = path(QStringLiteral("hold.rtf")), output = path(QStringLiteral("held.rtf"));
        QVERIFY(writeBytes(source, R"({\rtf1{\info{\title t}}x})"));
        Changes changes = changesOf(Keep, Keep, Keep, comments);
        // The keyword is set as a one-element list so its comma stays inside a single keyword.
        if (keywords != Keep)
            changes.keywords = QStringList{keywords};
        try {
            changeProperties(source, output, changes);
            QFAIL("the value was stored");
        } catch (const Error& e) {
            QCOMPARE(int(e.refusal), int(Refusal::NotStored));
            QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
        }
        QVERIFY(!QFile::exists(output));
    }

    // The read-back accepts the change as made and nothing else.
    void readBack_data()
    {
        // Each row names bytes of the changed document and their replacement. The empty pair
        // leaves the change as made.
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("as changed") << QByteArray() << QByteArray() << true;
        // One changed byte outside the edited value must be caught, whether before the {\info}
        // group, in another entry or after the group.
        QTest::newRow("a byte before {\\info}") << QByteArray("Arial") << QByteArray("Arian") << false;
        QTest::newRow("a byte of another entry") << QByteArray("{\\author A}") << QByteArray("{\\author B}") << false;
        QTest::newRow("a byte after {\\info}") << QByteArray("Body") << QByteArray("Bodz") << false;
        QTest::newRow("another value") << QByteArray("{\\title New}") << QByteArray("{\\title Nex}") << false;
        QTest::newRow("a brace lost") << QByteArray("{\\title New}") << QByteArray("{\\title New") << false;
    }

    // Parses once, builds the change with rtf::change and alters it as the row says.
    // rtf::verifyChange then checks it against the original document and the expected properties:
    // it must accept only the unaltered change and otherwise throw NotStored.
    void readBack()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(bool, accepted);
        const QByteArray data = R"({\rtf1{\fonttbl{\f0 Arial;}}{\info{\title Old}{\author A}}Body\par})";
        const rtf::Document document = rtf::parse(data);
        const Changes changes = changesOf(QStringLiteral("New"), Keep, Keep, Keep);
        QByteArray changed = rtf::change(data, document, changes);
        if (!from.isEmpty()) {
            QVERIFY(changed.contains(from));
            // Replaces only the first occurrence of from.
            changed.replace(changed.indexOf(from), from.size(), to);
        }
        try {
            rtf::verifyChange(data, document, changed, applied(document.properties, changes));
            QVERIFY(accepted);
        } catch (const Error& e) {
            QVERIFY(!accepted);
            QCOMPARE(int(e.refusal), int(Refusal::NotStored));
        }
    }

    // RTF under any name goes to the package engine and keeps its name and format: listing,
    // changes in place and to another folder, keyword edits, --only-empty. No office starts.
    void commandLine()
    {
        // The batch runs in folder so the relative paths in its arguments resolve there. cache
        // becomes XDG_CACHE_HOME for the office check at the end.
        const QString folder = path(QStringLiteral("cli")), cache = path(QStringLiteral("cache"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/docs")) && QDir().mkpath(folder + QStringLiteral("/out")));
        QVERIFY(writeBytes(folder + QStringLiteral("/docs/word.rtf"), WordLayoutRtf));
        // RTF under a .doc name and a file with no extension show that the content, not the name,
        // chooses the engine.
        QVERIFY(writeBytes(folder + QStringLiteral("/docs/saved by word.doc"), WordPadRtf));
        QVERIFY(writeBytes(folder + QStringLiteral("/docs/notes"), R"({\rtf1{\info{\title Notes}}x})"));

        // Lists the three files as JSON, one object each, in the order they were given.
        const Outcome list = runBatch({"--list", "--json", "docs/word.rtf", "docs/saved by word.doc", "docs/notes"}, folder, cache);
        QVERIFY2(list.status == 0, qPrintable(list.err));
        const QJsonArray listed = QJsonDocument::fromJson(list.out.toUtf8()).array();
        QCOMPARE(listed.size(), 3);
        QCOMPARE(listed.at(0).toObject().value("Keywords").toArray().at(1).toString(), QStringLiteral("älter"));
        QCOMPARE(listed.at(1).toObject().value("Title").toString(), QString());
        QCOMPARE(listed.at(2).toObject().value("Title").toString(), QStringLiteral("Notes"));

        // {stem} becomes the file name without its extension. --extension limits the scan of the
        // docs folder to rtf and doc, while notes is named explicitly; the three changed files
        // each report "(package)" on stderr.
        const Outcome out = runBatch({"--title", "{stem}", "--add-keywords", "neu", "--extension", "rtf,doc", "-o", "out", "docs",
                                      "docs/notes"},
                                     folder, cache);
        QVERIFY2(out.status == 0, qPrintable(out.err));
        QCOMPARE(out.err.count(QStringLiteral("(package)")), 3);
        QDir outDir(folder + QStringLiteral("/out"));
        // Each output keeps its input's name, even under .doc or with no extension.
        QCOMPARE(outDir.entryList(QDir::Files, QDir::Name), (QStringList{"notes", "saved by word.doc", "word.rtf"}));
        const Properties word = readProperties(outDir.filePath(QStringLiteral("word.rtf")));
        QCOMPARE(word.title, QStringLiteral("word"));
        QCOMPARE(word.keywords, (QStringList{"alt", "älter", "neu"}));
        const Properties doc = readProperties(outDir.filePath(QStringLiteral("saved by word.doc")));
        QCOMPARE(doc.title, QStringLiteral("saved by word"));
        QCOMPARE(doc.keywords, QStringList{"neu"});
        // The .doc output still holds RTF, not a converted format.
        QVERIFY(fileBytes(outDir.filePath(QStringLiteral("saved by word.doc"))).startsWith("{\\rtf1"));

        // --only-empty sets the subject only where there is none. word.rtf already has "Betreff",
        // so its bytes stay identical; the other file gets "S".
        const Outcome inPlace = runBatch({"--subject", "S", "--only-empty", "--in-place", "docs/word.rtf", "docs/saved by word.doc"},
                                         folder, cache);
        QVERIFY2(inPlace.status == 0, qPrintable(inPlace.err));
        QCOMPARE(readProperties(folder + QStringLiteral("/docs/word.rtf")).subject, QStringLiteral("Betreff"));
        QCOMPARE(fileBytes(folder + QStringLiteral("/docs/word.rtf")), WordLayoutRtf);
        QCOMPARE(readProperties(folder + QStringLiteral("/docs/saved by word.doc")).subject, QStringLiteral("S"));

        // A flat ODF document named .xml would be planned as notes.odt: the package engine, which
        // keeps the format, refuses it, and auto mode leaves it to the office, which makes an .odt.
        QVERIFY(writeBytes(folder + QStringLiteral("/docs/flat.xml"),
                           flatOdf(nullptr, QStringLiteral("application/vnd.oasis.opendocument.text"))));
        // Forcing the package engine on a flat ODF document named .xml fails with exit code 1 and
        // writes no flat.odt.
        const Outcome flat = runBatch({"--title", "T", "--engine", "package", "-o", "out", "docs/flat.xml"}, folder, cache);
        QCOMPARE(flat.status, 1);
        QVERIFY2(flat.err.contains(QLatin1String("it would store it as flat.odt")), qPrintable(flat.err));
        QVERIFY(!QFile::exists(outDir.filePath(QStringLiteral("flat.odt"))));
        // A dry run in the default mode plans the office engine for the same file instead of the
        // package engine.
        const Outcome planned = runBatch({"--dry-run", "--title", "T", "-o", "out", "docs/flat.xml"}, folder, cache);
        QVERIFY2(planned.out.contains(QLatin1String("office")) && !planned.out.contains(QLatin1String("package")),
                 qPrintable(planned.out));

        // No office was started: no instance slot, no profile.
        QDirIterator it(cache, QDirIterator::Subdirectories);
        // Any path under the cache containing "office-profile" would mean an office was started
        // during the runs.
        while (it.hasNext())
            QVERIFY2(!it.next().contains(QLatin1String("office-profile")), qPrintable(it.filePath()));
    }
};

// Runs without a GUI application, since this test creates no widgets.
QTEST_GUILESS_MAIN(TestRtf)
#include "test_rtf.moc"
