// The batch command's logic without an office: the command line, names, CSV, the list it
// collects, the outputs it plans, and runs on recording engines.
#include "FakeOffice.h"
#include "FolderTree.h"
#include "TimeLimit.h"

#include "batch/BatchOptions.h"
#include "batch/Command.h"
#include "batch/Console.h"
#include "batch/Csv.h"
#include "batch/Listing.h"
#include "batch/Names.h"
#include "batch/Plan.h"
#include "batch/Report.h"
#include "batch/Run.h"
#include "batch/Sources.h"
#include "batch/Values.h"
#include "batch/Templates.h"
#include "folders/FileTests.h"
#include "office/NamedValues.h"
#include "office/OfficeFailure.h"
#include "office/UnoOffice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace batch;

namespace {

// Prepends a program name as the first argument, as a real command line has. The 4 passed on shows
// up as the default job count: everyOptionIsRead expects jobs == 4 when -j is absent.
ParsedArguments parse(const QStringList& args) { return parseArguments(QStringList{"halvorine-batch"} + args, 4); }

// A file that cannot be opened reads as an empty array, so a missing file compares equal to empty
// content.
QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed open or a short write marks the test failed, but QVERIFY returns only from this helper,
// so the caller goes on.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
}

// Engines that keep documents in a map and write a small file for every output, as the real
// ones do: under a temporary name, renamed into place.
struct Recording final : Engines {
    // Guards every member below, because runChanges may call make, inspect, read and change from
    // several workers at once (theRunDoesNotDependOnTheJobs runs three).
    std::mutex mutex;
    // change stores the output's properties here under the output path, so a later read of that
    // output sees what was written.
    QMap<QString, package::Properties> documents; // by absolute path
    QMap<QString, package::Refusal> refusals;     // what inspection says; None for the rest that is there
    // One line per read or change, such as "read package /abs/in/a.odt". Tests compare these
    // lists, and sort them first where several jobs make the order vary.
    QStringList calls;
    // Counts the calls to make for each engine kind, so tests can check how many engines the
    // workers create.
    QMap<Engine, int> made;

    package::Inspection inspect(const QString& path) override
    {
        // Refusals and the file system are read under the lock, like every other use of the shared
        // state.
        const std::lock_guard lock(mutex);
        // A file that is not there is unreadable, as the package engine's inspection finds it.
        const package::Refusal r = refusals.value(path, QFileInfo::exists(path) ? package::Refusal::None : package::Refusal::Unreadable);
        // The reason text is only given to refused files. The media type depends only on the name:
        // ".ott" gets the template type and every other name the text type, whatever the file
        // holds.
        return {r, r == package::Refusal::None ? QString() : QStringLiteral("refused by inspection."),
                path.endsWith(".ott") ? "application/vnd.oasis.opendocument.text-template" : "application/vnd.oasis.opendocument.text"};
    }

    // One is made per call to make. It holds a reference to the Recording, so every engine shares
    // one map and one call log, and the Recording must outlive them.
    struct Kept final : DocumentEngine {
        Recording& owner;
        batch::Engine kind;
        Kept(Recording& o, batch::Engine k) : owner(o), kind(k) {}
        package::Properties read(const QString& path) override
        {
            const std::lock_guard lock(owner.mutex);
            // The call is logged before the check, so a read of an unknown document still shows in
            // calls.
            owner.calls << QStringLiteral("read %1 %2").arg(engineName(kind), path);
            // A path with no stored properties throws a DocumentFailure without a kind. The
            // failure mapping ends such a document as failed, which is how in/missing.odt ends in
            // theRunDoesNotDependOnTheJobs.
            if (!owner.documents.contains(path))
                throw DocumentFailure(QStringLiteral("damaged"));
            return owner.documents[path];
        }
        package::Properties change(const QString& source, const QString& output, const package::Changes& c) override
        {
            const std::lock_guard lock(owner.mutex);
            // The " as text" suffix appears only when the changes ask to store a template as a
            // document. Tests look for it to tell which outputs changed format.
            owner.calls << QStringLiteral("change %1 %2 %3%4").arg(engineName(kind), source, output, c.asDocument ? " as text" : "");
            if (!owner.documents.contains(source))
                throw DocumentFailure(QStringLiteral("damaged"));
            // The properties the source held before the change are taken first, both to build the
            // output and to be returned.
            const package::Properties before = owner.documents[source];
            // In place the output path equals the source, so this replaces the document's own
            // entry.
            owner.documents[output] = applied(before, c);
            // The bytes go to "<output>.tmp" and are then renamed over the output, so the output
            // is a new file rather than the old one rewritten.
            const QString temporary = output + ".tmp";
            QFile f(temporary);
            // 7 is the length of "changed". Any shorter write, or a failed open, throws "cannot
            // write".
            if (!f.open(QIODevice::WriteOnly) || f.write("changed") != 7)
                throw DocumentFailure(QStringLiteral("cannot write"));
            // The file is closed so its bytes are written before the rename moves it into place.
            f.close();
            ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(output).constData());
            // Returns the source's properties as they were before the change, not the applied
            // ones.
            return before;
        }
    };

    // The second parameter is ignored. Each call counts one engine of its kind in made.
    std::unique_ptr<DocumentEngine> make(batch::Engine engine, int) override
    {
        const std::lock_guard lock(mutex);
        ++made[engine];
        return std::make_unique<Kept>(*this, engine);
    }
};

// Results of a run, in the order they were told.
std::vector<DocumentResult> runAll(std::vector<Item> plan, const Options& options, Recording& engines,
                                   const ValueSheet& sheet = {})
{
    // The order holds every plan index once, in plan order, so every item of the plan is run.
    std::vector<size_t> order;
    for (size_t i = 0; i < plan.size(); ++i)
        order.push_back(i);
    std::vector<DocumentResult> results;
    // Never set, so the run is not stopped.
    const std::atomic<bool> stop{false};
    // Each result is appended as the callback receives it, so the vector keeps the order in which
    // results were told.
    runChanges(plan, order, {options, sheet, engines}, [&](const DocumentResult& r) { results.push_back(r); }, stop);
    return results;
}

std::vector<Entry> collectTree(const Options& options, const QStringList& arguments, QStringList* problems = nullptr)
{
    // Problems are gathered only when the caller passes a list. Otherwise the collector's messages
    // are dropped.
    Collector c(options, [&](const QString& m) {
        if (problems)
            *problems << m;
    });
    // Each argument is turned into bytes with the local file-name encoding, as a command-line
    // argument arrives.
    for (const QString& a : arguments)
        c.addArgument(QFile::encodeName(a));
    return std::move(c.entries());
}

// Each entry becomes "path | below", for example "in/sub/c.ODT | sub". below is empty for a path
// named directly, and an entry that was skipped shows "SKIPPED " and its skipped text instead.
QStringList pathsOf(const std::vector<Entry>& entries)
{
    QStringList paths;
    for (const Entry& e : entries)
        paths << (e.skipped.isEmpty() ? e.path + " | " + e.below : "SKIPPED " + e.skipped);
    return paths;
}

} // namespace

// A Qt Test class: each private slot is a test, a slot ending in _data supplies the rows of the
// slot of the same name, and cleanup runs after every test. startFolder is captured when the
// object is built, before any test changes the current folder.
class BatchTest : public QObject {
    Q_OBJECT
    const QString startFolder = QDir::currentPath();

private slots:
    // Tests that work in a folder tree of their own leave the current folder as they found it.
    void cleanup() { QDir::setCurrent(startFolder); }

    // Every option on one command line, so a change to any option's name or value form shows here.
    void everyOptionIsRead()
    {
        // An empty --title counts as given. "-dash" is taken as the subject's value. --keywords
        // uses the "=" form. --extension is given twice. -n is the dry run, and "-" after
        // --files-from is its value, not a path.
        const ParsedArguments p = parse({"--title", "", "--subject", "-dash", "--keywords=a, b", "--comments",
                                         "one\ntwo", "-o", "out", "--extension", "odt", "--extension", ".OTT,txt",
                                         "-j", "3", "-n", "--hidden", "--report", "r.csv", "--skip-existing",
                                         "--shard", "2/3", "--engine", "package", "--timeout", "90.5", "-q",
                                         "--files-from", "-", "-0", "x.odt", "folder"});
        // QVERIFY2 prints the parser's error if there is one.
        QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
        const Options& o = p.options;
        // An optional holding "" means clear the title, while an empty optional means leave it
        // alone.
        QCOMPARE(o.title, std::optional<QString>(""));
        QCOMPARE(o.subject, std::optional<QString>("-dash"));
        QCOMPARE(o.keywords, std::optional<QString>("a, b"));
        QCOMPARE(o.comments, std::optional<QString>("one\ntwo"));
        QCOMPARE(o.output, "out");
        // ".OTT,txt" splits at the comma and loses its dot but keeps its case, and the values of
        // both --extension options add up.
        QCOMPARE(o.extensions, (QStringList{"odt", "OTT", "txt"}));
        QCOMPARE(o.jobs, 3);
        // The title comes from the file name only when --title-from-filename is given.
        QVERIFY(o.dryRun && o.hidden && o.skipExisting && o.quiet && o.nulSeparated && !o.titleFromFileName);
        QCOMPARE(o.report, "r.csv");
        QCOMPARE(o.filesFrom, "-");
        // "2/3" means shard 2 of 3, counted from one.
        QCOMPARE(o.shard.index, 2);
        QCOMPARE(o.shard.count, 3);
        QVERIFY(o.engine == EngineMode::Package);
        // The timeout takes fractions of a second.
        QCOMPARE(o.timeoutSeconds, std::optional<double>(90.5));
        // Only the arguments that are not options or option values remain as paths, in their
        // order.
        QCOMPARE(o.paths, (QStringList{"x.odt", "folder"}));

        // What is not given is not changed; the defaults.
        const Options plain = parse({"--title-from-filename", "--output", "out", "x.odt"}).options;
        QVERIFY(plain.titleFromFileName && !plain.title && !plain.subject && !plain.keywords && !plain.comments);
        QCOMPARE(plain.jobs, 4);
        QCOMPARE(plain.extensions, (QStringList{"odt", "ott"}));
        QVERIFY(plain.engine == EngineMode::Auto && !plain.flat && !plain.inPlace && !plain.timeoutSeconds);
        QVERIFY(parse({"--help"}).options.help && parse({"--version"}).options.version);

        // --backup with and without its suffix; a path after it stays a path.
        QCOMPARE(parse({"--in-place", "--subject", "s", "--backup", "a.odt"}).options.backup, std::optional<QString>("~"));
        QCOMPARE(parse({"--in-place", "--subject", "s", "--backup", "a.odt"}).options.paths, QStringList{"a.odt"});
        // Only the "=" form gives --backup its own suffix.
        QCOMPARE(parse({"--in-place", "--subject", "s", "--backup=.orig", "a.odt"}).options.backup, std::optional<QString>(".orig"));
        // An option that takes a value takes the next argument even when it looks like an option:
        // here "--backup" becomes the subject.
        QCOMPARE(parse({"--in-place", "--subject", "--backup", "a.odt"}).options.subject, std::optional<QString>("--backup"));
        // "*" is accepted as an extension of its own.
        QCOMPARE(parse({"--subject", "s", "-o", "o", "--extension", "*", "a"}).options.extensions, QStringList{"*"});
        const Options list = parse({"--list", "--json", "a"}).options;
        QVERIFY(list.list && list.format == ListFormat::Json);
        // A sheet given with --from-csv counts as something to change, so --in-place alone is
        // accepted.
        QVERIFY(parse({"--from-csv", "v.csv", "--in-place"}).error.isEmpty());
        // Repeated --exclude options, in both forms, add up in order.
        const Options more = parse({"-v", "--overwrite", "--base", "b", "--exclude", "old*", "--exclude=tmp", "--no-recurse",
                                    "--subject", "s", "-o", "o", "x"}).options;
        QVERIFY(more.verbose && more.overwrite && !more.recurse);
        QCOMPARE(more.base, "b");
        QCOMPARE(more.excludes, (QStringList{"old*", "tmp"}));
        // --summary takes report files as its paths, of either form.
        const Options summary = parse({"--summary", "--json", "-q", "a.jsonl", "b.csv"}).options;
        QVERIFY(summary.summary && summary.quiet && summary.format == ListFormat::Json);
        QCOMPARE(summary.paths, (QStringList{"a.jsonl", "b.csv"}));
    }

    // One row a property, in the order of every list; each kind of name is there for each
    // property, once.
    void thePropertyTableNamesEachPropertyOnce()
    {
        // One row per property, in the same order as allProperties, so the table can be indexed by
        // position.
        QCOMPARE(propertyTable.size(), allProperties.size());
        // One list per kind of name, in the order column, template field, option, office member.
        QStringList kinds[4];
        for (std::size_t i = 0; i < allProperties.size(); ++i) {
            const Property id = allProperties[i];
            QVERIFY(propertyTable[i].id == id && namesOf(id).id == id);
            const PropertyNames& n = namesOf(id);
            int kind = 0;
            // kind advances once per name, so each name lands in the list of its kind.
            for (const QLatin1StringView name : {n.column, n.field, n.option, n.office}) {
                QVERIFY(!name.isEmpty());
                // Names are checked for duplicates without regard to case within each kind. A
                // clash prints the name.
                QVERIFY2(!kinds[kind].contains(name, Qt::CaseInsensitive), name.data());
                kinds[kind++] << QString(name);
            }
            // Looking up a property by its column name finds the same property.
            QVERIFY(propertyNamed(&PropertyNames::column, QString(n.column)) == id);
            // textProperties holds each property that is not a list exactly once, and holds the
            // keywords, the only list, not at all.
            QCOMPARE(std::count(textProperties.begin(), textProperties.end(), id), isList(id) ? 0 : 1);
        }
        QCOMPARE(kinds[0], (QStringList{"Title", "Subject", "Keywords", "Comments"}));
        QCOMPARE(kinds[1], (QStringList{"title", "subject", "keywords", "comments"}));
        QCOMPARE(kinds[3], (QStringList{"Title", "Subject", "KeyWords", "Description"}));
        // The listing's columns are SourceFile followed by the column names, in table order.
        QCOMPARE(Columns, QStringList{"SourceFile"} + kinds[0]);
        // Report columns 5 to 12 hold the four old values and then the four new ones.
        QCOMPARE(ReportColumns.mid(5, 8), (QStringList{"OldTitle", "OldSubject", "OldKeywords", "OldComments"} + kinds[0]));
        // The office calls the comments "Description", so "Comments" names no office member and
        // "Description" names no column.
        QVERIFY(!propertyNamed(&PropertyNames::office, "Comments"));
        QVERIFY(!propertyNamed(&PropertyNames::column, "Description"));
    }

    // A text property is reached by its id; the keywords, a list, only as the list.
    void propertiesAreReachedByTheirId()
    {
        // Each text value is the first letter of its template field name ("t", "s", "c"), which
        // the loop below relies on.
        DocumentProperties document{"t", "s", {"a", "b"}, "c"};
        // A fresh edit sets nothing.
        PropertyEdits edits;
        for (const Property id : allProperties)
            QVERIFY(!edits.sets(id));
        for (const Property id : textProperties) {
            QCOMPARE(textOf(document, id), QString(namesOf(id).field.left(1)));
            // textOf on edits gives a writable value. Each text property gets its column name,
            // which is why applied yields "Title", "Subject", "Comments".
            textOf(edits, id) = QString(namesOf(id).column);
        }
        // The keywords are a list, so asking for them as text throws std::invalid_argument, from a
        // document as well as from edits.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, textOf(document, Property::Keywords));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, textOf(edits, Property::Keywords));
        // joinedText gives the list as one text, joined with ", ".
        QCOMPARE(joinedText(document, Property::Keywords), "a, b");
        edits.keywords = QStringList{"k"};
        QCOMPARE(applied(document, edits), (DocumentProperties{"Title", "Subject", {"k"}, "Comments"}));
        // leave unsets a property that was set, a list as well as a text.
        edits.leave(Property::Keywords);
        edits.leave(Property::Subject);
        QVERIFY(!edits.keywords && !edits.subject && edits.sets(Property::Comments));

        // Each property's option, template field and office member reach it; the office's
        // members ignore case where the document information is read, the named values and the
        // template fields do not.
        for (const Property id : allProperties) {
            // Builds "--<option> v" for one property; the check below expects that property alone
            // to be set.
            const Options o = parse({QStringLiteral("--") + namesOf(id).option, "v", "-o", "out", "x"}).options;
            for (const Property other : allProperties)
                QCOMPARE(propertyOption(o, other), other == id ? std::optional<QString>("v") : std::nullopt);
            // The template field in braces expands to the property's joined text.
            const QString field = QLatin1Char('{') + namesOf(id).field + QLatin1Char('}');
            QCOMPARE(expandTemplate(field, "/f/x.odt", &document), joinedText(document, id));
            // Template fields are matched by case: the upper-case form is rejected with a Failure.
            QVERIFY_THROWS_EXCEPTION(Failure, checkTemplate(field.toUpper()));
            const QString member = QString(namesOf(id).office);
            const QVariant value = isList(id) ? QVariant(document.keywords) : QVariant(textOf(document, id));
            // Reading a document member by its lower-case office name still finds the value.
            QCOMPARE(office::member(document, member.toLower()), value);
            QCOMPARE(office::edited(office::propertyChanges({{"Properties." + member, value}}), id), std::optional(value));
            // Named values are matched by case: an upper-cased member throws a Failure.
            QVERIFY_THROWS_EXCEPTION(Failure, office::propertyChanges({{"Properties." + member.toUpper(), value}}));
        }
    }

    // Every layer's failure ends a document by one mapping: what an engine will not do is a
    // refusal, what went wrong while it worked a failure; the reasons keep their words.
    void failuresEndDocumentsByOneMapping()
    {
        using package::Refusal;
        // Each thrower is paired with the status its document must end in. The same Refusal can
        // refuse (Signed, Damaged) or fail (NotStored, Unreadable).
        const std::pair<std::function<void()>, Status> cases[] = {
            {[] { throw DocumentFailure(QStringLiteral("why"), Failure::Kind::Refused); }, Status::Refused},
            {[] { throw DocumentFailure(QStringLiteral("why")); }, Status::Failed},
            {[] { throw package::Error(Refusal::Signed, QStringLiteral("why")); }, Status::Refused},
            {[] { throw package::Error(Refusal::Damaged, QStringLiteral("why")); }, Status::Refused},
            {[] { throw package::Error(Refusal::NotStored, QStringLiteral("why")); }, Status::Failed},
            {[] { throw package::Error(Refusal::Unreadable, QStringLiteral("why")); }, Status::Failed},
            {[] { throw Failure(QStringLiteral("why")); }, Status::Failed},
            // Each layer gives its failures their kind.
            {[] { throw package::Error(Refusal::OutputExists, QStringLiteral("why")); }, Status::Refused},
            {[] { throw package::Error(Refusal::SourceChanged, QStringLiteral("why")); }, Status::Refused},
            {[] { throw office::OfficeFailure(QStringLiteral("why"), QStringLiteral("detail"), office::Reason::OutputExists); },
             Status::Refused},
            {[] { throw office::OfficeFailure(QStringLiteral("why"), QStringLiteral("detail"), office::Reason::Locked); },
             Status::Failed},
            {[] { throw Failure(QStringLiteral("why"), Failure::Kind::InUse, QStringLiteral("detail"), EBUSY); }, Status::Refused},
            {[] { throw std::runtime_error("why"); }, Status::Failed},
        };
        for (const auto& [fail, status] : cases) {
            try {
                fail();
            } catch (const std::exception& e) {
                // endingOf takes any std::exception, which is why the std::runtime_error case also
                // ends a document, as a failure.
                const Ending ending = endingOf(e);
                QCOMPARE(statusName(ending.status), statusName(status));
                // Exactly one reason, with the text "why" unchanged; it has no capital and no
                // final period to style away.
                QCOMPARE(ending.reasons.size(), 1);
                QCOMPARE(ending.reasons.first().text, QStringLiteral("why"));
            }
        }
    }

    // The one mapping reads a failure's kind, whichever layer threw it: each kind ends a document
    // with one status; a document's failure keeps each of its reasons, any other its description.
    void eachKindEndsADocumentWithOneStatus()
    {
        using Kind = Failure::Kind;
        // Kind to status: only Failed fails, and every other kind refuses.
        const std::pair<Kind, Status> kinds[] = {
            {Kind::Failed, Status::Failed},        {Kind::Refused, Status::Refused},
            {Kind::InUse, Status::Refused},        {Kind::OutputExists, Status::Refused},
            {Kind::SourceChanged, Status::Refused},
        };
        for (const auto& [kind, status] : kinds) {
            // Used only to name the failing kind in messages.
            const QString row = QStringLiteral("kind %1").arg(int(kind));
            QCOMPARE(statusName(statusOf(kind)), statusName(status));
            // "The output is there." comes back as "the output is there": the first letter is
            // lowered and the final period dropped.
            const Ending plain = endingOf(Failure(QStringLiteral("The output is there."), kind));
            QVERIFY2(plain.status == status, qPrintable(row));
            QCOMPARE(plain.reasons.size(), 1);
            QCOMPARE(plain.reasons.first().text, QStringLiteral("the output is there"));
            // A document failure with two Causes keeps both, each with its text, statement number
            // and detail.
            const Ending document = endingOf(DocumentFailure({Cause("first", 12, "own words"), Cause("second", 14)}, kind));
            QVERIFY2(document.status == status, qPrintable(row));
            QCOMPARE(document.reasons.size(), 2);
            QCOMPARE(document.reasons[0].text, QStringLiteral("first"));
            QCOMPARE(document.reasons[0].statement, 12);
            QCOMPARE(document.reasons[0].detail, QStringLiteral("own words"));
            QCOMPARE(document.reasons[1].text, QStringLiteral("second"));
        }
        // The layers' own types keep the system's error number and the office's words apart.
        const ListingFailure listing(EACCES, QStringLiteral("/f"));
        // The listing failure keeps the system's error number, and for EACCES it reports that it
        // removes the folder.
        QCOMPARE(listing.errorNumber(), EACCES);
        QVERIFY(listing.removesFolder());
        QCOMPARE(statusName(endingOf(listing).status), statusName(Status::Failed));
        QCOMPARE(office::OfficeFailure(QStringLiteral("why"), QStringLiteral("its words")).detail(), QStringLiteral("its words"));
    }

    void theOfficeGetsTheCommandLinesLimitAndWords()
    {
        // With no --timeout or --verbose: headless, not verbose, checking what was stored, and a
        // negative instance.
        const office::UnoOfficeOptions plain = officeOptions(parse({"--subject", "s", "-o", "o", "x"}).options);
        QVERIFY(plain.headless && !plain.verbose && plain.verifyStored && plain.instance < 0);
        // Without --timeout the office keeps its own default document timeout.
        QCOMPARE(plain.documentTimeout, office::UnoOfficeOptions().documentTimeout);
        const office::UnoOfficeOptions given =
            officeOptions(parse({"--timeout", "90.5", "--verbose", "--subject", "s", "-o", "o", "x"}).options);
        QVERIFY(given.verbose);
        // 90.5 seconds becomes 90500 milliseconds.
        QCOMPARE(given.documentTimeout, std::chrono::milliseconds(90500));
    }

    // Each row pairs a command line with a part of the error it must produce.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("both titles") << QStringList{"--title", "t", "--title-from-filename", "-o", "o", "x"} << "--title and --title-from-filename";
        QTest::newRow("nothing to change") << QStringList{"-o", "o", "x"} << "nothing to change";
        QTest::newRow("no output") << QStringList{"--subject", "s", "x.odt"} << "--output DIR is required";
        QTest::newRow("output and in place") << QStringList{"--subject", "s", "-o", "o", "--in-place", "x"} << "--output and --in-place";
        QTest::newRow("backup without in place") << QStringList{"--subject", "s", "-o", "o", "--backup", "x"} << "go with --in-place";
        QTest::newRow("keep-mtime without in place") << QStringList{"--subject", "s", "-o", "o", "--keep-mtime", "x"} << "go with --in-place";
        QTest::newRow("flat in place") << QStringList{"--subject", "s", "--in-place", "--flat", "x"} << "go with --output";
        QTest::newRow("no paths") << QStringList{"--subject", "s", "-o", "o"} << "No documents or folders";
        // Zero jobs is rejected.
        QTest::newRow("jobs zero") << QStringList{"-j", "0", "--subject", "s", "-o", "o", "x"} << "--jobs takes a whole number";
        // The empty item after the trailing comma is rejected.
        QTest::newRow("empty extension") << QStringList{"--extension=odt,", "--subject", "s", "-o", "o", "x"} << "--extension takes";
        // A shard index must lie between 1 and N: both 0/3 and 4/3 fail.
        QTest::newRow("shard zero") << QStringList{"--shard", "0/3", "--subject", "s", "-o", "o", "x"} << "--shard takes K/N";
        QTest::newRow("shard past") << QStringList{"--shard", "4/3", "--subject", "s", "-o", "o", "x"} << "--shard takes K/N";
        QTest::newRow("shard word") << QStringList{"--shard", "half", "--subject", "s", "-o", "o", "x"} << "--shard takes K/N";
        QTest::newRow("engine") << QStringList{"--engine", "fast", "--subject", "s", "-o", "o", "x"} << "--engine takes auto, package or office";
        QTest::newRow("timeout") << QStringList{"--timeout", "-1", "--subject", "s", "-o", "o", "x"} << "--timeout takes";
        QTest::newRow("json without list") << QStringList{"--json", "x"} << "--json and --csv are forms of --list";
        QTest::newRow("json and csv") << QStringList{"--list", "--json", "--csv", "x"} << "cannot be given together";
        QTest::newRow("list and change") << QStringList{"--list", "--title", "t", "x"} << "--list only reads";
        QTest::newRow("nul without list") << QStringList{"-0", "--subject", "s", "-o", "o", "x"} << "-0 reads the list of --files-from";
        QTest::newRow("two inputs") << QStringList{"--files-from", "-", "--from-csv", "-", "-o", "o"} << "both read standard input";
        QTest::newRow("unknown option") << QStringList{"--colour", "-o", "o", "x"} << "Unknown option 'colour'";
        // --subject as the last argument has no value.
        QTest::newRow("missing value") << QStringList{"x", "-o", "o", "--subject"} << "Missing value after '--subject'";
        QTest::newRow("overwrite in place") << QStringList{"--subject", "s", "--in-place", "--overwrite", "x"} << "go with --output";
        QTest::newRow("base in place") << QStringList{"--subject", "s", "--in-place", "--base", "b", "x"} << "go with --output";
        QTest::newRow("flat and base") << QStringList{"--subject", "s", "-o", "o", "--flat", "--base", "b", "x"} << "--flat and --base";
        QTest::newRow("summary of nothing") << QStringList{"--summary"} << "--summary takes the reports";
        QTest::newRow("summary and output") << QStringList{"--summary", "-o", "o", "r.jsonl"} << "--summary only reads reports: it takes --json, -q and -v, not --output";
        QTest::newRow("summary as csv") << QStringList{"--summary", "--csv", "r.jsonl"} << "not --csv";
        QTest::newRow("list and overwrite") << QStringList{"--list", "--overwrite", "x"} << "--list only reads";
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // The error only has to contain the message, so a row names just the part that tells the
        // mistakes apart.
        const QString error = parse(args).error;
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    // A right-to-left override (and the other unseen direction marks) would show "gpj.odt" as
    // "todt.jpg": names and values are printed with them escaped.
    void directionOverridesArePrintedEscaped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");  // as shownName shows it
        QTest::addColumn<QString>("value"); // as oneLine shows it
        QTest::addColumn<QString>("json");
        QTest::newRow("override") << QString::fromUtf8("a\u202etxt.odt") << "'a'$'\\342\\200\\256''txt.odt'"
                                  << "a\\u202etxt.odt" << "\"a\\u202etxt.odt\"";
        QTest::newRow("isolate") << QString::fromUtf8("\u2067x") << "''$'\\342\\201\\247''x'" << "\\u2067x" << "\"\\u2067x\"";
        QTest::newRow("mark") << QString::fromUtf8("x\u200f") << "'x'$'\\342\\200\\217'" << "x\\u200f" << "\"x\\u200f\"";
        // As the row name says, text in other scripts is left alone by all four forms.
        QTest::newRow("other scripts stay") << QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd \u0645") << QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd \u0645")
                                            << QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd \u0645") << QString::fromUtf8("\"\u05e9\u05dc\u05d5\u05dd \u0645\"");
    }
    void directionOverridesArePrintedEscaped()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, json);
        QCOMPARE(shownName(text), name);
        // shownName gives the same result from the UTF-8 bytes as from the text.
        QCOMPARE(shownName(text.toUtf8()), name);
        QCOMPARE(oneLine(text), value);
        QCOMPARE(jsonString(text), json);
    }

    // Reasons in one style, whichever layer wrote them.
    void reasonsInOneStyle_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("styled");
        // A sentence's capital and final period go. The "a name" row keeps its capital, and "..."
        // keeps its dots.
        QTest::newRow("sentence") << "The document is damaged: it is no ZIP." << "the document is damaged: it is no ZIP";
        QTest::newRow("article") << "A property value holds characters that a document cannot store." << "a property value holds characters that a document cannot store";
        QTest::newRow("a name") << "LibreOffice is not installed" << "LibreOffice is not installed";
        QTest::newRow("own") << "the output /o/a.odt exists (--overwrite replaces it)" << "the output /o/a.odt exists (--overwrite replaces it)";
        QTest::newRow("ellipsis") << "cut..." << "cut...";
    }
    void reasonsInOneStyle()
    {
        QFETCH(QString, text);
        QFETCH(QString, styled);
        // Styling happens when a Cause is built, and also for reasons that come from a package
        // error.
        QCOMPARE(Cause(text).text, styled);
        QCOMPARE(endingOf(package::Error(package::Refusal::Damaged, text)).reasons.first().text, styled);
    }

    void namesAreQuotedAsLsQuotesThem()
    {
        // A name that needs no escapes is returned as it is, spaces included.
        QCOMPARE(shownName(QStringLiteral("/in put/Vorlage ü.odt")), QStringLiteral("/in put/Vorlage ü.odt"));
        // A newline becomes $'\n' between quoted runs, for example 'a'$'\n''b.odt'.
        QCOMPARE(shownName(QByteArray("a\nb.odt")), QStringLiteral("'a'$'\\n''b.odt'"));
        // Valid UTF-8 passes, and each of the three invalid byte sequences is rejected.
        QVERIFY(isValidUtf8("ü") && !isValidUtf8("\xff") && !isValidUtf8("\xc0\xaf") && !isValidUtf8("\xed\xa0\x80"));
        // GNU ls itself, on the same names.
        FolderTree tree;
        // Names with control characters, a quote, a tab, bytes that are not UTF-8, a newline and a
        // trailing carriage return.
        const QList<QByteArray> names{"a\nb.odt", "\x01start", "it's\tx.odt", "bad\xff\xfe.odt", "\xc3\xbc\n", "end\r"};
        for (const QByteArray& name : names) {
            // Created with open on raw bytes, so the names reach the file system exactly as
            // listed.
            const int fd = ::open((QFile::encodeName(tree.root()) + "/" + name).constData(), O_CREAT | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        QProcess ls;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A UTF-8 locale, so ls and shownName agree on which bytes are valid text.
        environment.insert("LC_ALL", "C.UTF-8");
        ls.setProcessEnvironment(environment);
        // One name per line, quoted in the shell-escape style that shownName copies.
        ls.start("ls", {"-1", "--quoting-style=shell-escape", tree.root()});
        QVERIFY(ls.waitForFinished());
        // Names with newlines are escaped by ls, so each name takes exactly one output line.
        QStringList theirs = QString::fromUtf8(ls.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QStringList ours;
        for (const QByteArray& name : names)
            ours << shownName(name);
        // Both lists are sorted, because the order ls uses is not the order of names.
        theirs.sort();
        ours.sort();
        QCOMPARE(ours, theirs);
        for (const QByteArray& name : names)
            ::unlink((QFile::encodeName(tree.root()) + "/" + name).constData());
    }

    void csvCarriesHostileCells()
    {
        // Cells with a comma, quotes, a newline, a leading "=", a CRLF, a non-ASCII name, an empty
        // value, spaces at both ends and a leading apostrophe.
        const QList<QStringList> rows{{"SourceFile", "Title"},
                                      {"a,b.odt", "say \"hi\""},
                                      {"line\nbreak.odt", "=HYPERLINK(\"x\")"},
                                      {"crlf.odt", "one\r\ntwo"},
                                      {"ü.odt", ""},
                                      {" spaced ", "'quote"}};
        QString text;
        for (const QStringList& row : rows)
            text += csv::record(row);
        // The parser must skip the three bytes put before the header.
        const csv::Table table = csv::parse("\xef\xbb\xbf" + text.toUtf8());
        QCOMPARE(table.header, rows[0]);
        QCOMPARE(table.rows, rows.mid(1));
        QCOMPARE(table.lines, (QList<int>{2, 3, 5, 7, 8}));
        // Plain line feeds, no final line end, a quoted empty field.
        QCOMPARE(csv::parse("a,b\n1,\"\"\n\n2,x").rows, (QList<QStringList>{{"1", ""}, {"2", "x"}}));
    }

    // Where writer and reader meet: every character that needs quotes gets them, records end with
    // CRLF, a record that begins with an empty field is a record, and a line end of two characters
    // is one line.
    void csvEdges()
    {
        // Every record ends with CRLF.
        QCOMPARE(csv::record({"a", "b"}), QStringLiteral("a,b\r\n"));
        // A quote inside a field is doubled, and the field is put in quotes.
        QCOMPARE(csv::field("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\""));
        // Each value needs quotes and comes back unchanged through record and parse.
        for (const QString value : {"a,b", "\"", "one\ntwo", "one\rtwo"})
            QCOMPARE(csv::parse(csv::record({"h"}).toUtf8() + csv::record({value}).toUtf8()).rows, QList<QStringList>{{value}});
        // Apostrophes, semicolons and a leading "=" are written without quotes.
        QCOMPARE(csv::field("plain 'x'; =1"), QStringLiteral("plain 'x'; =1"));
        // A record that starts with an empty field is still a record, not a blank line.
        QCOMPARE(csv::parse("a,b\n,x\n").rows, (QList<QStringList>{{"", "x"}}));
        // The blank CRLF line is skipped, and the quoted CRLF stays inside its field.
        const csv::Table crlf = csv::parse("a,b\r\n1,2\r\n\r\n\"x\r\ny\",3\r\n4,5");
        QCOMPARE(crlf.rows, (QList<QStringList>{{"1", "2"}, {"x\r\ny", "3"}, {"4", "5"}}));
        QCOMPARE(crlf.lines, (QList<int>{2, 4, 6}));
        try {
            csv::parse("a,b,c\r\n\"x\r\ny\",1\r\n");
            QFAIL("a record with too few fields was read");
        } catch (const std::exception& e) {
            // The error names the line the record starts on and both field counts.
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("line 2: 2 fields where the header has 3"));
        }
    }

    void csvFaultsNameTheirLine_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("message");
        QTest::newRow("stray quote") << QByteArray("a,b\n1,x\"y\n") << "line 2: a quote inside";
        QTest::newRow("after closing quote") << QByteArray("a,b\n1,\"x\"y\n") << "line 2: text after the closing quote";
        QTest::newRow("unclosed") << QByteArray("a,b\n1,2\n3,\"open\nmore\n") << "line 3: a quoted field is not closed";
        QTest::newRow("too many") << QByteArray("a,b\n1,2,3\n") << "line 2: 3 fields where the header has 2";
        QTest::newRow("too few") << QByteArray("a,b\r\n\"x\ny\"\r\n") << "line 2: 1 fields where";
        // A byte that is not valid UTF-8 in a cell.
        QTest::newRow("not utf-8") << QByteArray("a,b\n\xff,x\n") << "not UTF-8";
        // Only the skipped leading bytes, so there is no header.
        QTest::newRow("empty") << QByteArray("\xef\xbb\xbf") << "no header";
        QTest::newRow("unknown column") << QByteArray("SourceFile,Author\n") << "the column \"Author\" is none of";
        // A header separated by semicolons gets its own hint.
        QTest::newRow("semicolons") << QByteArray("\xef\xbb\xbfSourceFile;Title\r\na.odt;T\r\n") << "separated by semicolons";
        // Column names are matched without regard to case, so "Title" and "title" are the same
        // column twice.
        QTest::newRow("twice") << QByteArray("SourceFile,Title,title\n") << "the column \"title\" is there twice";
        QTest::newRow("no source") << QByteArray("Title\nT\n") << "no SourceFile column";
    }
    void csvFaultsNameTheirLine()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, message);
        try {
            // Building the sheet checks it; QFAIL is reached only if nothing was thrown.
            ValueSheet sheet(data);
            QFAIL("read");
        } catch (const std::exception& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
        }
    }

    void valuesFromARowAndTheCommandLine()
    {
        // Row a has an empty Subject and keywords with stray spaces and an empty item; row b has
        // Subject S and empty Keywords.
        const ValueSheet sheet("SourceFile,Subject,Keywords\r\na.odt,,\"x, y ,,z\"\r\nb.odt,S,\r\n");
        Options o;
        o.subject = "from option";
        o.comments = "C";
        o.titleFromFileName = true;
        // An empty cell, as an absent column, takes the option or keeps the property (as ExifTool
        // takes its sheets); with --empty-clears it clears.
        const package::Changes a = sheet.changes(o, 0, "in/a.odt");
        QCOMPARE(a.subject, std::optional<QString>("from option"));
        // "x, y ,,z" splits at commas, trims each item and drops the empty one, giving x, y, z.
        QCOMPARE(a.keywords, std::optional<QStringList>({"x", "y", "z"}));
        QCOMPARE(a.description, std::optional<QString>("C"));
        // The title from the file name is the whole name with its extension: "in/a.odt" gives
        // "a.odt".
        QCOMPARE(a.title, std::optional<QString>("a.odt"));
        const package::Changes b = sheet.changes(o, 1, "b.odt");
        // An empty Keywords cell with no keyword option leaves the keywords unset.
        QVERIFY(!b.keywords);
        Options clearing = o;
        clearing.emptyClears = true;
        // With emptyClears the empty cell wins over --subject and clears the subject.
        QCOMPARE(sheet.changes(clearing, 0, "in/a.odt").subject, std::optional<QString>(""));
        // The empty Keywords cell becomes an empty list, which clears them.
        QCOMPARE(sheet.changes(clearing, 1, "b.odt").keywords, std::optional<QStringList>(QStringList{}));
        // A document without a row takes the options only.
        const package::Changes none = sheet.changes(Options{}, -1, "c.odt");
        QVERIFY(!none.title && !none.subject && !none.keywords && !none.description);
        QCOMPARE(applied({"T", "S", {"k"}, "D"}, b).subject, "S");

        // The header is matched without regard to case.
        const ValueSheet titled("sourcefile,TITLE\nx.odt,Own\n");
        QCOMPARE(titled.changes(o, 0, "x.odt").title, std::optional<QString>("Own"));
        // An unknown column, no SourceFile, a column twice, and an empty SourceFile cell are each
        // rejected when the sheet is built.
        for (const QByteArray& bad : {QByteArray("SourceFile,Author\nx,y\n"), QByteArray("Title\nx\n"),
                                      QByteArray("SourceFile,Title,title\nx,y,z\n"), QByteArray("SourceFile,Title\n,x\n")}) {
            QVERIFY_THROWS_EXCEPTION(std::exception, ValueSheet{bad});
        }
        // A value that no document can hold fails that document.
        QVERIFY_THROWS_EXCEPTION(std::exception, ValueSheet("SourceFile,Title\nx,\"a\x01\"\n").changes(o, 0, "x"));
    }

    void foldersAddTheirTreesByExtension()
    {
        // Documents in two letter cases, a text file, a "~" name, hidden files and folders, a lock
        // file, a nested tree, and a loose .doc file.
        FolderTree tree({"in/b.odt", "in/a.OTT", "in/notes.txt", "in/~temp.odt", "in/.hidden.odt", "in/.dots/x.odt",
                         "in/sub/c.ODT", "in/sub/deeper/d.odt", "in/.~lock.b.odt#", "loose.doc"});
        QDir::setCurrent(tree.root());
        Options o;
        // Extensions match without regard to case. "~" names, hidden names and the lock file are
        // left out. Named paths are kept whatever their extension or existence. Files of a folder
        // come before its sub-folders, and "below" is the folder relative to the named one.
        QCOMPARE(pathsOf(collectTree(o, {"in", "loose.doc", "missing.odt"})),
                 (QStringList{"in/a.OTT | ", "in/b.odt | ", "in/sub/c.ODT | sub", "in/sub/deeper/d.odt | sub/deeper",
                              "loose.doc | ", "missing.odt | "}));
        // Hidden files and folders are now walked and notes.txt matches, while a.OTT no longer
        // does. ~temp.odt is still left out despite its extension, and "in/" gives no doubled
        // slash.
        o.hidden = true;
        o.extensions = {"txt", "odt"};
        QCOMPARE(pathsOf(collectTree(o, {"in/"})),
                 (QStringList{"in/.hidden.odt | ", "in/b.odt | ", "in/notes.txt | ", "in/.dots/x.odt | .dots",
                              "in/sub/c.ODT | sub", "in/sub/deeper/d.odt | sub/deeper"}));
        o.extensions = {"*"};
        o.hidden = false;
        // "*" matches every extension: a.OTT, b.odt, notes.txt, c and d make 5, with the "~" name
        // and the hidden names still left out.
        QCOMPARE(collectTree(o, {tree.path("in")}).size(), size_t(5));
        // Names and folder names left out, and a folder without its sub-folders.
        o.extensions = {"odt", "ott"};
        // Exclusions match file names ("b.*") and folder names ("deep*" drops deeper and all below
        // it).
        o.excludes = {"b.*", "deep*"};
        QCOMPARE(pathsOf(collectTree(o, {"in"})), (QStringList{"in/a.OTT | ", "in/sub/c.ODT | sub"}));
        o.excludes.clear();
        // The output folder in the tree holds outputs, not documents: left out of the walk (a
        // document in it named on its own stays); in place there is none.
        o.output = tree.path("in/sub");
        // in/sub is the output folder, so the walk leaves out c and d, but c named on its own is
        // kept, with an empty "below".
        QCOMPARE(pathsOf(collectTree(o, {"in", "in/sub/c.ODT"})), (QStringList{"in/a.OTT | ", "in/b.odt | ", "in/sub/c.ODT | "}));
        o.inPlace = true;
        // In place the output folder is not consulted: a, b, c and d make 4.
        QCOMPARE(collectTree(o, {"in"}).size(), size_t(4));
        o.output.clear();
        o.inPlace = false;
        // Without recursion only the files directly in "in" are taken; d named on its own is still
        // kept.
        o.recurse = false;
        QCOMPARE(pathsOf(collectTree(o, {"in", "in/sub/deeper/d.odt"})),
                 (QStringList{"in/a.OTT | ", "in/b.odt | ", "in/sub/deeper/d.odt | "}));

        // Names that are not UTF-8 are reported, never dropped; a link back up is not followed.
        const QByteArray bad = QFile::encodeName(tree.path("in/sub")) + "/caf\xe9.odt";
        ::close(::open(bad.constData(), O_CREAT | O_WRONLY, 0644));
        tree.link("in/sub/deeper/up", "in");
        const TimeLimit limit(QStringLiteral("The walk of a tree with a link back up"), 60);
        const QStringList found = pathsOf(collectTree(Options{}, {"in"}));
        ::unlink(bad.constData());
        // The skipped entry shows its name escaped as shownName does.
        QVERIFY2(found.contains("SKIPPED 'in/sub/caf'$'\\351''.odt'"), qPrintable(found.join(", ")));
        // a.OTT, b.odt, c.ODT, d.odt and the skipped name; the link adds nothing.
        QCOMPARE(found.size(), 5);
        // Nor a link to a folder above the one named: the walk stays below it.
        const QStringList fromSub = pathsOf(collectTree(Options{}, {"in/sub"}));
        QVERIFY2(fromSub.filter("/up/").isEmpty() && !fromSub.isEmpty(), qPrintable(fromSub.join(", ")));
    }

    void listedPathsKeepTheirFolders()
    {
        // In newline mode empty lines are dropped. The explicit sizes keep the NUL bytes in the
        // arrays, and in NUL mode a newline stays inside a name.
        QCOMPARE(splitList(QByteArray("a.odt\n\nb/c.odt\n", 15), false), (QList<QByteArray>{"a.odt", "b/c.odt"}));
        QCOMPARE(splitList(QByteArray("line\none.odt\0b.odt\0", 19), true), (QList<QByteArray>{"line\none.odt", "b.odt"}));
        Collector c(Options{}, {});
        // Listed paths that are relative, bare, absolute and leading upward.
        for (const char* path : {"./2023/q1/r.odt", "r.odt", "/abs/r.odt", "../up/r.odt"})
            c.addListed(path);
        QStringList tops;
        for (const Entry& e : c.entries())
            tops << e.top;
        const QDir here = QDir::current();
        // Each listed path's top is the absolute folder that holds it: "./2023/q1/r.odt" gives
        // <current>/2023/q1, and "../up" is cleaned to the folder beside the current one.
        QCOMPARE(tops, (QStringList{here.filePath("2023/q1"), here.path(), "/abs", QDir::cleanPath(here.filePath("../up"))}));
    }

    // Where each output goes: below the longest common folder of what was given, or --base.
    void outputsMirrorTheCommonFolder_data()
    {
        QTest::addColumn<QStringList>("arguments"); // "list:" marks a path of --files-from
        QTest::addColumn<QString>("base");
        QTest::addColumn<QStringList>("outputs");
        // One named folder: outputs are relative to it.
        QTest::newRow("one folder") << QStringList{"a"} << "" << QStringList{"x.odt", "1/r.odt", "2/r.odt"};
        QTest::newRow("one file") << QStringList{"a/1/r.odt"} << "" << QStringList{"r.odt"};
        // Two folders have the tree root in common, so a/ and b/ stay in the outputs.
        QTest::newRow("two folders") << QStringList{"a", "b"} << ""
                                     << QStringList{"a/x.odt", "a/1/r.odt", "a/2/r.odt", "b/1/r.odt"};
        QTest::newRow("absolute list") << QStringList{"list:@/a/1/r.odt", "list:@/a/2/r.odt", "list:@/b/1/r.odt"} << ""
                                       << QStringList{"a/1/r.odt", "a/2/r.odt", "b/1/r.odt"};
        // Relative listed paths a/1 and a/2 have "a" in common, so outputs start at 1/ and 2/.
        QTest::newRow("relative list") << QStringList{"list:a/1/r.odt", "list:./a/2/r.odt"} << ""
                                       << QStringList{"1/r.odt", "2/r.odt"};
        // With --base "." outputs keep the full path from the current folder.
        QTest::newRow("base") << QStringList{"list:a/1/r.odt", "a/2"} << "." << QStringList{"a/1/r.odt", "a/2/r.odt"};
        // b/1/r.odt is not below a, so it is refused rather than placed outside.
        QTest::newRow("outside the base") << QStringList{"a/1", "b/1/r.odt"} << "a"
                                          << QStringList{"1/r.odt", "REFUSED it is not below the folder of --base"};
        // "ab" begins with "a" but is not below it, so folders are compared whole, not by text.
        QTest::newRow("a name that begins as the base") << QStringList{"ab", "a/1"} << "a"
                                                        << QStringList{"REFUSED it is not below the folder of --base", "1/r.odt"};
        // Each file under the named folders, with --base above both.
        QTest::newRow("base above") << QStringList{"ab/1", "a"} << "." << QStringList{"ab/1/r.odt", "a/x.odt", "a/1/r.odt", "a/2/r.odt"};
    }
    void outputsMirrorTheCommonFolder()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, base);
        QFETCH(QStringList, outputs);
        FolderTree tree({"a/x.odt", "a/1/r.odt", "a/2/r.odt", "b/1/r.odt", "ab/1/r.odt", "out/"});
        QDir::setCurrent(tree.root());
        Options o;
        o.base = base;
        Collector c(o, {});
        for (QString a : arguments) {
            // "@" stands for the tree's root in the absolute rows.
            a.replace("@", tree.root());
            if (a.startsWith("list:"))
                c.addListed(QFile::encodeName(a.mid(5)));
            else
                c.addArgument(QFile::encodeName(a));
        }
        QStringList got;
        // A refused item shows the part of its reason before the first comma.
        for (const Item& i : planList(c.entries(), o, tree.path("out")))
            got << (!i.refused() ? QDir(tree.path("out")).relativeFilePath(i.output) : "REFUSED " + i.settled->reason.section(',', 0, 0));
        QCOMPARE(got, outputs);
    }

    // Values made from what a document holds are settled by the document's own engine, which
    // reads it first; the office as well as the package engine.
    void valuesFromTheDocumentItself()
    {
        // a.odt is taken by the package engine. b.wpd is refused as not a ZIP and goes to the
        // office, and its output becomes b.odt.
        FolderTree tree({"in/a.odt", "in/b.wpd", "out/"});
        QDir::setCurrent(tree.root());
        Recording engines;
        engines.documents[tree.path("in/a.odt")] = {"Kept", "", {"x"}, ""};
        engines.documents[tree.path("in/b.wpd")] = {"", "", {}, ""};
        engines.refusals[tree.path("in/b.wpd")] = package::Refusal::NotZip;
        Options o;
        // The title is a template of the file's stem and parent folder, and with onlyEmpty
        // properties that already hold a value are kept.
        o.title = "{stem} of {parent}";
        o.addKeywords = "y, x";
        o.onlyEmpty = true;
        const std::vector<DocumentResult> results =
            runAll(planList(collectTree(o, {"in/a.odt", "in/b.wpd"}), o, tree.path("out")), o, engines);
        QCOMPARE(results.size(), size_t(2));
        // a holds a title and keywords, so onlyEmpty keeps both.
        QCOMPARE(results[0].kept, (QStringList{"Title", "Keywords"}));
        QCOMPARE(results[1].kept, QStringList());
        // b is empty: "{stem} of {parent}" gives "b of in", and the keywords follow the order
        // given.
        QCOMPARE(results[1].after->title, "b of in");
        QCOMPARE(results[1].after->keywords, (QStringList{"y", "x"}));
        // Each document is read by its own engine before it is changed, so the values are settled
        // by the engine that stores them.
        QCOMPARE(engines.calls, (QStringList{"read package " + tree.path("in/a.odt"),
                                             "change package " + tree.path("in/a.odt") + " " + tree.path("out/a.odt"),
                                             "read office " + tree.path("in/b.wpd"),
                                             "change office " + tree.path("in/b.wpd") + " " + tree.path("out/b.odt")}));
    }

    // In place, a document that holds what is asked already is not stored again (nor is a
    // backup made); the others are changed.
    void inPlaceLeavesWhatHoldsTheValues()
    {
        FolderTree tree({"in/full.odt", "in/half.odt", "in/tagged.odt"});
        QDir::setCurrent(tree.root());
        Recording engines;
        engines.documents[tree.path("in/full.odt")] = {"T", "", {"x"}, ""};
        engines.documents[tree.path("in/half.odt")] = {"", "", {"x"}, ""};
        engines.documents[tree.path("in/tagged.odt")] = {"", "", {"x", "y"}, ""};
        // Each run is in place with a ".orig" backup and starts with an empty call log. A changed
        // document is told with the properties it kept, a skipped one with its first reason.
        const auto run = [&](Options o) {
            o.inPlace = true;
            o.backup = ".orig";
            engines.calls.clear();
            QStringList told;
            for (const DocumentResult& r : runAll(planList(collectTree(o, {"in"}), o, {}), o, engines))
                told << QFileInfo(r.source).fileName() + " " + statusName(r.status) + " " +
                            (r.reasons.isEmpty() ? r.kept.join(", ") : r.reasons.first().text);
            return told;
        };
        Options fill;
        fill.onlyEmpty = true;
        fill.title = "T";
        fill.addKeywords = "x";
        // full holds both values, so it is skipped. half gets a title and keeps its keywords, and
        // tagged likewise.
        QCOMPARE(run(fill), (QStringList{"full.odt skipped nothing to change: Title, Keywords kept: not empty",
                                         "half.odt changed Keywords", "tagged.odt changed Keywords"}));
        // Only the two documents that change are stored again.
        QCOMPARE(engines.calls.filter("change").size(), 2);
        // A backup is made only for a document that is stored again.
        QVERIFY(QFile::exists(tree.path("in/half.odt.orig")));
        QVERIFY(!QFile::exists(tree.path("in/full.odt.orig")));
        Options tag;
        tag.addKeywords = "y";
        // Adding y changes the two documents without it, which keep nothing, hence the trailing
        // space. tagged holds y already and is left alone.
        QCOMPARE(run(tag), (QStringList{"full.odt changed ", "half.odt changed ", "tagged.odt skipped nothing to change: it holds these values already"}));
        QVERIFY(!engines.calls.join(' ').contains("change package " + tree.path("in/tagged.odt")));
    }

    void outputsMirrorTheTreeOrGoFlat()
    {
        FolderTree tree({"in/2023/report.odt", "in/2024/report.odt", "in/plan.ott", "in/plan.odt", "out/"});
        QDir::setCurrent(tree.root());
        const QString out = tree.path("out");
        Options o;
        // The walk of "in" plus one of its documents named a second time.
        const std::vector<Entry> entries = collectTree(o, {"in", "in/2023/report.odt"});
        // Each output, and for a refused item the first six words after the last ": " of its
        // reason.
        const auto summary = [](const std::vector<Item>& plan) {
            QStringList lines;
            for (const Item& i : plan)
                lines << i.output + (!i.refused() ? "" : " REFUSED " + i.settled->reason.section(": ", -1).section(' ', 0, 5));
            return lines;
        };
        // plan.ott is stored as plan.odt and so meets plan.odt's output, refused as an earlier
        // document's. The repeated report is refused as listed more than once.
        QCOMPARE(summary(planList(entries, o, out)),
                 (QStringList{out + "/plan.odt", out + "/plan.odt REFUSED an earlier document of this run",
                              out + "/2023/report.odt", out + "/2024/report.odt",
                              out + "/2023/report.odt REFUSED it is listed more than once,"}));
        // Flat, both report.odt land in out/report.odt, and the second is refused.
        o.flat = true;
        QCOMPARE(summary(planList(entries, o, out)).mid(2, 2),
                 (QStringList{out + "/report.odt", out + "/report.odt REFUSED an earlier document of this run"}));
        o.flat = false;
        o.inPlace = true;
        // In place each output is its source, so plan.ott keeps its name and meets no other.
        const std::vector<Item> inPlace = planList(entries, o, QString());
        QCOMPARE(inPlace[0].output, tree.path("in/plan.odt"));
        QCOMPARE(inPlace[1].output, tree.path("in/plan.ott"));
        // The template is left unsettled by the plan, while the repeated document is still
        // refused.
        QVERIFY(!inPlace[1].settled && inPlace[4].refused());
    }

    void sharesCoverTheListOnce_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("shards");
        QTest::newRow("even") << 12 << 3;
        QTest::newRow("uneven") << 10 << 3;
        // With more shards than documents some ranges are empty.
        QTest::newRow("more shards than documents") << 2 << 5;
        QTest::newRow("one") << 7 << 1;
    }
    void sharesCoverTheListOnce()
    {
        QFETCH(int, count);
        QFETCH(int, shards);
        size_t next = 0;
        // Shards are numbered from one to N.
        for (int k = 1; k <= shards; ++k) {
            const auto [first, last] = shardRange(size_t(count), {k, shards});
            // Each range starts where the one before ended, so no document is run twice or missed.
            QCOMPARE(first, next);
            // No shard is larger than N/M rounded down plus one: 10 documents in 3 shards give at
            // most 4 each.
            QVERIFY(last - first <= size_t(count / shards + 1));
            next = last;
        }
        // The last range ends at the count, so together the ranges cover the whole list.
        QCOMPARE(next, size_t(count));
    }

    void eachDocumentTakesItsEngine_data()
    {
        using R = package::Refusal;
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<bool>("reading");
        QTest::addColumn<QString>("engine"); // empty: refused
        // A refusal and the engine chosen in auto, package and office mode, and for reading in
        // auto. Package mode takes only documents it does not refuse, and Signed is refused for
        // changes in auto but read by the package engine.
        const QList<std::tuple<R, QString, QString, QString, QString>> table{
            // refusal, auto, package, office, and reading in auto
            {R::None, "package", "package", "office", "package"},
            {R::NotZip, "office", "", "office", "office"},
            {R::NotTextDocument, "office", "", "office", "office"},
            {R::MalformedMeta, "office", "", "office", ""},
            {R::Damaged, "", "", "", ""},
            {R::Signed, "", "", "office", "package"},
            {R::PasswordProtected, "", "", "", ""},
            {R::Unreadable, "", "", "", ""},
        };
        // Each refusal yields four rows, named by its number and case.
        for (const auto& [refusal, inAuto, inPackage, inOffice, reading] : table) {
            const QByteArray name = QByteArray::number(int(refusal));
            QTest::newRow(name + " auto") << int(EngineMode::Auto) << int(refusal) << false << inAuto;
            QTest::newRow(name + " package") << int(EngineMode::Package) << int(refusal) << false << inPackage;
            QTest::newRow(name + " office") << int(EngineMode::Office) << int(refusal) << false << inOffice;
            QTest::newRow(name + " reading") << int(EngineMode::Auto) << int(refusal) << true << reading;
        }
    }
    void eachDocumentTakesItsEngine()
    {
        QFETCH(int, mode);
        QFETCH(int, refusal);
        QFETCH(bool, reading);
        QFETCH(QString, engine);
        // The inspection holds the refusal, the reason "why" and an empty media type.
        const Choice c = chooseEngine(EngineMode(mode), {package::Refusal(refusal), "why", {}}, reading);
        QCOMPARE(engineName(c.engine), engine);
        // Exactly one of an engine and a refusal reason.
        QCOMPARE(c.refusal.isEmpty(), !engine.isEmpty());
        // Rows with an engine, and refusal 0, end here; every other refused choice starts with the
        // inspection's reason.
        if (!engine.isEmpty() || refusal == 0)
            return;
        QVERIFY2(c.refusal.startsWith("why"), qPrintable(c.refusal));
    }

    // A document that keeps its format but that the package engine refuses goes to no engine
    // in auto mode: the office would store it in another format.
    void whatTheOfficeWouldConvertIsRefused()
    {
        FolderTree tree({"in/core.docx", "in/meta.ods", "out/"});
        QDir::setCurrent(tree.root());
        // Entries built directly: path, empty "below", the folder as top, -1, and nothing skipped.
        const std::vector<Entry> entries{{"in/core.docx", {}, tree.path("in"), -1, {}}, {"in/meta.ods", {}, tree.path("in"), -1, {}}};
        Options o;
        o.subject = "S";
        Recording engines;
        for (const Entry& e : entries) {
            engines.documents[tree.path(e.path)] = {};
            // Both are refused with MalformedMeta by inspection; the stored properties are never
            // read.
            engines.refusals[tree.path(e.path)] = package::Refusal::MalformedMeta;
        }
        const std::vector<DocumentResult> results = runAll(planList(entries, o, tree.path("out")), o, engines);
        QCOMPARE(results.size(), size_t(2));
        for (const DocumentResult& r : results) {
            QCOMPARE(statusName(r.status), statusName(Status::Refused));
            QCOMPARE(engineName(r.engine), engineName(Engine::None));
            // The inspection's reason, styled, with why no engine took it in parentheses.
            QCOMPARE(r.reasons.first().text, "refused by inspection (the office would store it in another format)");
        }
        // The refusal is decided from the inspection alone: no engine is made or called.
        QVERIFY(engines.calls.isEmpty());
        QVERIFY(engines.made.isEmpty());
    }

    void theRunDoesNotDependOnTheJobs()
    {
        FolderTree tree({"in/", "out/"});
        QDir::setCurrent(tree.root());
        std::vector<Entry> entries;
        // Each document in its own folder, so their outputs do not meet.
        for (int i = 0; i < 9; ++i) {
            tree.add({QStringLiteral("in/d%1/doc.odt").arg(i)});
            entries.push_back({QStringLiteral("in/d%1/doc.odt").arg(i), QStringLiteral("d%1").arg(i), tree.path("in"), -1, {}});
        }
        // No file exists for missing.odt, and the run must still report it.
        entries.push_back({"in/missing.odt", {}, tree.path("in"), -1, {}});
        tree.add({"in/t.ott", "in/other.wpd"});
        entries.push_back({"in/t.ott", {}, tree.path("in"), -1, {}});
        entries.push_back({"in/other.wpd", {}, tree.path("in"), -1, {}});
        Options o;
        o.overwrite = true; // each run below stores over the outputs of the one before
        o.titleFromFileName = true;
        o.subject = "S";
        // The plan is made once and reused by every run below.
        const std::vector<Item> plan = planList(entries, o, tree.path("out"));

        // Each run has fresh engines. Results and calls are sorted, because their order depends on
        // the number of jobs.
        const auto run = [&](int jobs, EngineMode mode) {
            o.jobs = jobs;
            o.engine = mode;
            Recording engines;
            for (const Entry& e : entries)
                if (!e.path.contains("missing"))
                    engines.documents[tree.path(e.path)] = {"old", "old", {"k1", "k2"}, "old"};
            engines.refusals[tree.path("in/other.wpd")] = package::Refusal::NotZip;
            QStringList told;
            for (const DocumentResult& r : runAll(plan, o, engines))
                told << QStringLiteral("%1 %2 %3 %4").arg(r.source, statusName(r.status), engineName(r.engine), r.output);
            told.sort();
            engines.calls.sort();
            // Also returns the properties stored for one output.
            return std::tuple{told, engines.calls, engines.made, engines.documents.value(tree.path("out/d3/doc.odt"))};
        };
        const auto [told1, calls1, made1, stored1] = run(1, EngineMode::Auto);
        const auto [told3, calls3, made3, stored3] = run(3, EngineMode::Auto);
        QCOMPARE(told3, told1);
        QCOMPARE(calls3, calls1);
        QCOMPARE(told1.size(), 12);
        // The missing document fails with no engine, hence the two spaces, and keeps its planned
        // output.
        QVERIFY(told1.contains("in/missing.odt failed  " + tree.path("out/missing.odt")));
        QVERIFY(told1.contains("in/other.wpd changed office " + tree.path("out/other.odt")));
        // The template is stored as text, with an .odt output.
        QVERIFY(calls1.contains("change package " + tree.path("in/t.ott") + " " + tree.path("out/t.odt") + " as text"));
        // Each worker makes each engine it needs once, and only those.
        QCOMPARE(made1, (QMap<Engine, int>{{Engine::Package, 1}, {Engine::Office, 1}}));
        // With three jobs the package engine is made between one and three times, depending on how
        // the workers share the documents.
        QVERIFY(made3[Engine::Package] >= 1 && made3[Engine::Package] <= 3);
        // The title comes from the file name, the subject from the option, and the keywords, not
        // asked for, are kept.
        QCOMPARE(stored3.title, "doc.odt");
        QCOMPARE(stored3.subject, "S");
        QCOMPARE(stored3.keywords, (QStringList{"k1", "k2"}));

        // --engine package starts no office: what only the office opens is refused.
        const auto [toldPackage, callsPackage, madePackage, storedPackage] = run(2, EngineMode::Package);
        QVERIFY(!madePackage.contains(Engine::Office));
        // Nothing to run makes nothing.
        Recording idle;
        const std::atomic<bool> stop{false};
        // An empty order runs nothing, for changes and for listing.
        runChanges(plan, {}, {o, ValueSheet(), idle}, {}, stop);
        runList(plan, {}, {o, ValueSheet(), idle}, {}, stop);
        // A stopped run starts no document.
        const std::atomic<bool> stopped{true};
        int told = 0;
        runChanges(plan, {0, 1, 2}, {o, ValueSheet(), idle}, [&](const DocumentResult&) { ++told; }, stopped);
        QCOMPARE(told, 0);
        QVERIFY(idle.made.isEmpty());
        // In package mode the office is never made, so the file only the office opens is refused.
        QVERIFY(std::any_of(toldPackage.begin(), toldPackage.end(), [](const QString& t) { return t.startsWith("in/other.wpd refused"); }));
    }

    void skipExistingResumes()
    {
        FolderTree tree({"in/a.odt", "in/b.odt", "out/"});
        QDir::setCurrent(tree.root());
        Options o;
        o.subject = "S";
        // With skipExisting an output newer than its source means the document was done.
        o.skipExisting = true;
        const std::vector<Item> plan = planList(collectTree(o, {"in"}), o, tree.path("out"));
        Recording engines;
        engines.documents[tree.path("in/a.odt")] = engines.documents[tree.path("in/b.odt")] = {};
        // a's output is newer than a; b's output is older than b.
        writeFile(tree.path("out/a.odt"), "x");
        writeFile(tree.path("out/b.odt"), "x");
        // Sets a file's modification time to the given number of seconds ago.
        const auto age = [](const QString& path, int seconds) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
        };
        age(tree.path("in/a.odt"), 100);
        age(tree.path("out/b.odt"), 100);
        const std::vector<DocumentResult> results = runAll(plan, o, engines);
        QCOMPARE(results.size(), size_t(2));
        QCOMPARE(statusName(results[0].status) + " " + statusName(results[1].status), "skipped changed");
        // a is skipped from the file times alone, without a read; only b is read and changed.
        QCOMPARE(engines.calls, (QStringList{"read package " + tree.path("in/b.odt"),
                                             "change package " + tree.path("in/b.odt") + " " + tree.path("out/b.odt")}));
    }

    void inPlaceKeepsModeTimeAndABackup()
    {
        FolderTree tree({"in/a.odt"});
        QDir::setCurrent(tree.root());
        const QString a = tree.path("in/a.odt");
        // Mode 0640 and a modification time thirty days back, both checked after the change.
        writeFile(a, "original");
        QVERIFY(::chmod(QFile::encodeName(a).constData(), 0640) == 0);
        const QDateTime old = QDateTime::currentDateTime().addDays(-30);
        {
            QFile f(a);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        Options o;
        o.comments = "C";
        o.inPlace = true;
        o.backup = ".orig";
        o.keepMtime = true;
        Recording engines;
        engines.documents[a] = {"T", "", {}, ""};
        const std::vector<DocumentResult> results = runAll(planList(collectTree(o, {"in"}), o, {}), o, engines);
        QCOMPARE(statusName(results.at(0).status), "changed");
        // The document now holds what the Recording wrote.
        QCOMPARE(bytes(a), QByteArray("changed"));
        // The backup holds the original bytes.
        QCOMPARE(bytes(a + ".orig"), QByteArray("original"));
        // The modification time is restored on the document, and the backup has it too.
        QCOMPARE(QFileInfo(a).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
        QCOMPARE(QFileInfo(a + ".orig").lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(a).constData(), &info) == 0);
        // The output is a new file renamed over the source, so its mode is checked after the
        // rename.
        QCOMPARE(info.st_mode & 07777, mode_t(0640));
        // In place a template stays a template.
        QVERIFY(!engines.calls.first().endsWith(" as text"));
    }

    void theReportSurvivesEveryRecord()
    {
        FolderTree tree;
        // The fields are source, output, engine, status, reasons, kept, the properties before and
        // the properties after.
        DocumentResult changed{"in/a\nb.odt", "/out/a\nb.odt", Engine::Package, Status::Changed, {},
                               {}, package::Properties{"old \"t\"", "", {"k1", "k,2"}, ""}, package::Properties{"new", "", {}, "line\nline"}};
        DocumentResult failed{"in/c.odt", "/out/c.odt", Engine::Office, Status::Failed,
                              {{"damaged", 144}, {"damaged", 150}, {"not stored", 224}}, {}, {}, {}};
        const QString jsonl = tree.path("r.jsonl");
        // The report must start its first record on a new line after this cut text.
        writeFile(jsonl, "{\"cut\":"); // the end of an earlier run that died in the middle of a line
        {
            Report report(jsonl);
            report.add(changed);
            report.add(failed);
        }
        const QList<QByteArray> lines = bytes(jsonl).split('\n');
        // The cut line, one line per record, and the empty piece after the final newline.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QByteArray("{\"cut\":"));
        // The fields of the CSV form, in its order.
        QStringList columns = ReportColumns;
        // Qt returns a JSON object's keys sorted, so the columns are sorted to compare them.
        columns.sort();
        QCOMPARE(QJsonDocument::fromJson(lines[1]).object().keys(), columns);
        // The raw line keeps the CSV column order, starting with SourceFile and Output.
        QVERIFY(lines[1].startsWith("{\"SourceFile\":\"in/a\\nb.odt\",\"Output\":"));
        const QJsonObject first = QJsonDocument::fromJson(lines[1]).object();
        QCOMPARE(first["SourceFile"].toString(), "in/a\nb.odt");
        QCOMPARE(first["Engine"].toString(), "package");
        QCOMPARE(first["Status"].toString(), "changed");
        QCOMPARE(first["OldTitle"].toString(), "old \"t\"");
        // Keywords are a JSON array, so the comma inside "k,2" stays clear.
        QCOMPARE(first["OldKeywords"].toArray(), (QJsonArray{"k1", "k,2"}));
        QCOMPARE(first["Comments"].toString(), "line\nline");
        const QJsonObject second = QJsonDocument::fromJson(lines[2]).object();
        // Reasons are joined with "; ", and the repeated "damaged" appears once.
        QCOMPARE(second["Reason"].toString(), "damaged; not stored");
        // Properties a failed document never had are null.
        QVERIFY(second["OldTitle"].isNull() && second["Keywords"].isNull());

        const QString csvPath = tree.path("r.csv");
        {
            // Each Report is closed at the end of its block; the second opens the same file again.
            Report report(csvPath);
            report.add(changed);
        }
        {
            Report again(csvPath);
            again.add(failed);
        }
        const csv::Table table = csv::parse(bytes(csvPath));
        // One header, though the file was opened twice: the second report appends rows only.
        QCOMPARE(table.header, ReportColumns);
        QCOMPARE(table.rows.size(), 2);
        QCOMPARE(table.rows[0][0], "in/a\nb.odt");
        // In CSV the keywords are joined with ", " into one cell.
        QCOMPARE(table.rows[0][7], "k1, k,2");
        QCOMPARE(table.rows[1][3], "failed");
    }

    // A report whose first write fails (a full disk) is refused and not kept open.
    void aReportThatCannotBeginClosesItsFile()
    {
        FolderTree tree;
        const QString full = tree.path("full.csv");
        // Every write to /dev/full fails because no space is left.
        QVERIFY(QFile::link("/dev/full", full));
        // Counts this process's open file descriptors through /proc/self/fd.
        const auto openFiles = [] { return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(); };
        const qsizetype before = openFiles();
        QVERIFY_THROWS_EXCEPTION(Failure, Report{full});
        // The count is unchanged, so the refused report keeps no descriptor open.
        QCOMPARE(openFiles(), before);
    }

    void oneLinePerDocument()
    {
        DocumentResult r{"in/a\nb.odt", "/out/a\nb.odt", Engine::Package, Status::Changed, {}, {}, {}, {}};
        // The third of twenty, with names escaped as shownName does and the engine in parentheses.
        QCOMPARE(resultText(r, 3, 20, false), QStringLiteral("[3/20] changed 'in/a'$'\\n''b.odt' -> '/out/a'$'\\n''b.odt' (package)"));
        r.status = Status::Failed;
        r.engine = Engine::Office;
        r.reasons = {{"the office\nended", 144, "SfxBaseModel::impl_store failed"}, {"the office\nended", 150, {}}, {"not stored", 224, {}}};
        // Without details a repeated reason is shown once, a newline is escaped, and statement
        // numbers and details are left out.
        QCOMPARE(resultText(r, 4, 20, false), QStringLiteral("[4/20] failed 'in/a'$'\\n''b.odt' (office): the office\\nended; not stored"));
        // With details every reason is shown, with its detail in parentheses and its statement
        // number.
        QCOMPARE(resultText(r, 4, 20, true),
                 QStringLiteral("[4/20] failed 'in/a'$'\\n''b.odt' (office): the office\\nended (SfxBaseModel::impl_store failed) "
                                "(statement 144); the office\\nended (statement 150); not stored (statement 224)"));
        Counts c;
        c.add(Status::Changed);
        // One document in 2.0 seconds gives 0.5 documents per second.
        QCOMPARE(summaryText(c, 2.0), QStringLiteral("halvorine-batch: changed 1, failed 0, in 2.0 s (0.5 documents per second).\n"));
        QVERIFY(dryRunSummary(c).startsWith("halvorine-batch: dry run: 1 document would be changed,"));
        // Five of twenty fill five of the bar's twenty slots. The line is one shorter than the
        // width of 60, and the long name is shortened so that its end remains.
        const QString bar = progressBar(5, 20, 60, "/a/very/long/name/of/a/document.odt");
        QCOMPARE(bar.size(), 59);
        QVERIFY(bar.startsWith("[#####...............] 5/20 ") && bar.endsWith("document.odt"));
    }

    void aDryRunShowsTheStoredKeywords()
    {
        Options o;
        o.titleFromFileName = true;
        DocumentResult r{"in/a b.ott", "/out/a b.odt", Engine::Package, Status::Changed, {}, {}, {}, {}};
        // Title from the file name, subject cleared, two keywords, comments untouched, stored as
        // text.
        r.changes = package::Changes{"a b.ott", "", QStringList{"one", "two, three"}, std::nullopt, true};
        // Each keyword is quoted on its own, so "two, three" stays one keyword; a title from the
        // file name is marked.
        QCOMPARE(dryRunText(r, o), QStringLiteral("in/a b.ott\n  Engine:   package\n  Output:   /out/a b.odt\n"
                                                  "  Title:    \"a b.ott\" (file name)\n  Subject:  \"\" (cleared)\n"
                                                  "  Keywords: \"one\", \"two, three\"\n  Comments: unchanged\n"));
        DocumentResult refused{"in/x.odt", "/out/x.odt", Engine::None, Status::Refused, {{"signed"}}, {}, {}, {}};
        // A refused document shows no engine line.
        QCOMPARE(dryRunText(refused, o), QStringLiteral("in/x.odt\n  Output:   /out/x.odt\n  REFUSED:  signed\n"));
    }

    void listsInThreeForms()
    {
        const package::Properties p{"Title, \"quoted\"", "Sub", {"a", "b c"}, "two\nlines"};
        const auto listed = [&](ListFormat format) {
            QTemporaryFile file;
            file.open();
            // The descriptor is duplicated, so closing the FILE* leaves the temporary file open
            // for reading back.
            FILE* out = fdopen(dup(file.handle()), "w");
            Listing listing(out, format);
            listing.add("in/x.odt", p);
            listing.add("y.odt", {});
            // end closes the listing; in the JSON form it writes the closing bracket.
            listing.end();
            fclose(out);
            file.seek(0);
            return QString::fromUtf8(file.readAll());
        };
        const QJsonArray json = QJsonDocument::fromJson(listed(ListFormat::Json).toUtf8()).array();
        QCOMPARE(json.size(), 2);
        QCOMPARE(json[0].toObject(), (QJsonObject{{"SourceFile", "in/x.odt"}, {"Title", p.title}, {"Subject", "Sub"},
                                                  {"Keywords", QJsonArray{"a", "b c"}}, {"Comments", "two\nlines"}}));
        // One object per line inside the array, with the properties in column order.
        QCOMPARE(listed(ListFormat::Json),
                 QStringLiteral("[\n  {\"SourceFile\": \"in/x.odt\", \"Title\": \"Title, \\\"quoted\\\"\", \"Subject\": \"Sub\", "
                                "\"Keywords\": [\"a\", \"b c\"], \"Comments\": \"two\\nlines\"},\n"
                                "  {\"SourceFile\": \"y.odt\", \"Title\": \"\", \"Subject\": \"\", \"Keywords\": [], \"Comments\": \"\"}\n]\n"));
        // Keywords are joined with ", " and quoted because of the comma, and empty properties give
        // empty cells.
        QCOMPARE(listed(ListFormat::Csv), QStringLiteral("SourceFile,Title,Subject,Keywords,Comments\r\n"
                                                         "in/x.odt,\"Title, \"\"quoted\"\"\",Sub,\"a, b c\",\"two\nlines\"\r\n"
                                                         "y.odt,,,,\r\n"));
        // Each column is as wide as its widest cell plus two spaces, and newlines are escaped. A
        // row whose properties are all empty ends after its name.
        QCOMPARE(listed(ListFormat::Table),
                 QStringLiteral("SourceFile  Title            Subject  Keywords  Comments\n"
                                "in/x.odt    Title, \"quoted\"  Sub      a, b c    two\\nlines\n"
                                "y.odt\n"));
    }
};

// Builds the test's main function on a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(BatchTest)
#include "test_batch.moc"
