/*
 * Turns the program's arguments into Options and an error text, and supplies the help and version
 * texts. parseArguments first checks the raw argument bytes as strict UTF-8 through exactArguments
 * and rewrites a bare "--backup" through withBackupDefault. QCommandLineParser then parses the
 * result. parseArguments copies each option into Options, checks single values, then checks
 * combinations in a fixed order, returning at the first breach with parsed.error set. The
 * per-property fields are reached through a table of member pointers kept in the order of
 * allProperties, which both parseArguments and changesSomething walk.
 */
#include "batch/BatchOptions.h"
#include "batch/Templates.h"
#include "shell/Product.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <array>

namespace batch {

namespace {

// "--backup" alone means the default suffix; QCommandLineParser knows no optional values.
QStringList withBackupDefault(const QStringList& arguments, const QStringList& takingValues)
{
    QStringList result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Everything after "--" is positional, so it is copied unchanged and a later "--backup"
        // there is not rewritten.
        if (a == QLatin1String("--")) {
            result += arguments.mid(i);
            break;
        }
        // Only the bare form is rewritten: "--backup=.orig" matches neither test and goes through
        // as it is.
        if (a == QLatin1String("--backup")) {
            result << QStringLiteral("--backup=~");
            continue;
        }
        // Example: for {"prog", "--title", "--backup", "a.odt"}, "--title" takes a value, so
        // "--backup" is copied as the title and not rewritten. Index 0 is the program name and is
        // never treated as an option.
        result << a;
        // The value of an option that takes one is never an option itself.
        if (i > 0 && takingValues.contains(a) && i + 1 < arguments.size())
            result << arguments[++i];
    }
    return result;
}

// "odt", ".ott", "odt,ott" and "*" alike; empty when a piece is empty.
std::optional<QStringList> extensionsFrom(const QStringList& values)
{
    // Pieces are trimmed and one leading dot is dropped, so " .odt" becomes "odt".
    QStringList extensions;
    for (const QString& value : values) {
        for (QString piece : value.split(QLatin1Char(','))) {
            piece = piece.trimmed();
            if (piece.startsWith(QLatin1Char('.')))
                piece.remove(0, 1);
            // Example: "odt," splits into "odt" and an empty piece, so the whole list is refused.
            // A piece holding a slash is refused as well.
            if (piece.isEmpty() || piece.contains(QLatin1Char('/')))
                return std::nullopt;
            // Duplicates are found without regard to case and the first spelling is kept: "ODT"
            // then "odt" gives just "ODT". "*" passes as any other piece.
            if (!extensions.contains(piece, Qt::CaseInsensitive))
                extensions << piece;
        }
    }
    return extensions;
}

// The arguments as given: a leading U+FEFF kept (the system's decoding drops it), and the option
// whose value is not valid UTF-8 (empty when all are). Paths are not checked here: their bytes
// are kept for the list of documents.
QString exactArguments(QStringList& arguments, const QList<QByteArray>& raw, const QStringList& takingValues)
{
    // When the raw byte list does not line up with the decoded strings, nothing is checked and the
    // system's decoding stands.
    if (raw.size() != arguments.size())
        return {};
    // Index 0, the program name, is skipped.
    for (qsizetype i = 1; i < raw.size(); ++i) {
        // Tested on the previous argument, so "--" itself is decoded but nothing after it is.
        if (arguments[i - 1] == QLatin1String("--"))
            break;
        // A new decoder for each argument keeps one argument's error from carrying into the next.
        // ConvertInitialBom keeps a leading U+FEFF as a character.
        QStringDecoder strict(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
        const QString text = strict(raw[i]);
        if (!strict.hasError()) {
            // Valid bytes replace the system's decoding of the same argument.
            arguments[i] = text;
            continue;
        }
        // Invalid bytes are blamed on an option in two forms. As the value after "--title" they
        // return "--title", and as "--title=<bytes>" they return the part before "=". Anything
        // else, such as a path, keeps the system's decoding and the loop goes on.
        const QString option = arguments[i].section(QLatin1Char('='), 0, 0);
        if (i > 1 && takingValues.contains(arguments[i - 1]))
            return arguments[i - 1];
        if (arguments[i].contains(QLatin1Char('=')) && takingValues.contains(option))
            return option;
    }
    // Empty: every checked argument was valid UTF-8 or was not an option's value.
    return {};
}

} // namespace

namespace {

// Each property's option, in the order of allProperties.
constexpr std::array<std::optional<QString> Options::*, allProperties.size()> PropertyOptions{
    &Options::title, &Options::subject, &Options::keywords, &Options::comments};

} // namespace

// Both overloads index the member-pointer table by the Property's value and return a reference, so
// a caller can read or assign that option in place.
std::optional<QString>& propertyOption(Options& o, Property id) { return o.*PropertyOptions[std::size_t(id)]; }
const std::optional<QString>& propertyOption(const Options& o, Property id) { return o.*PropertyOptions[std::size_t(id)]; }

// An option given with an empty text still counts, since it has a value and an empty TEXT clears
// the property.
bool Options::changesSomething() const
{
    return titleFromFileName || addKeywords || removeKeywords
        || std::any_of(allProperties.begin(), allProperties.end(), [&](Property id) { return propertyOption(*this, id); });
}

// Returns at the first problem with parsed.error set. Help and version stop before any further
// check. defaultJobs fills o.jobs unless --jobs is given, and raw holds the same arguments as
// bytes for the UTF-8 check.
ParsedArguments parseArguments(QStringList arguments, int defaultJobs, const QList<QByteArray>& raw)
{
    QCommandLineParser parser;
    // A value name is what marks an option as taking a value. The takingValues list below is built
    // from it, and flag options have none.
    const auto valued = [](const QStringList& names, const char* value) {
        return QCommandLineOption(names, QString(), QString::fromLatin1(value));
    };
    const auto flag = [](const QStringList& names) { return QCommandLineOption(names); };
    // Built in the order of allProperties, so the entry at a Property's index is that property's
    // option when the values are read back below.
    QList<QCommandLineOption> propertyOptions;
    for (const Property id : allProperties)
        propertyOptions << QCommandLineOption(QString(namesOf(id).option), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption fromFileName = flag({"title-from-filename"});
    const QCommandLineOption addKeywords = valued({"add-keywords"}, "LIST");
    const QCommandLineOption removeKeywords = valued({"remove-keywords"}, "LIST");
    const QCommandLineOption onlyEmpty = flag({"only-empty"});
    const QCommandLineOption fromCsv = valued({"from-csv"}, "FILE");
    const QCommandLineOption emptyClears = flag({"empty-clears"});
    const QCommandLineOption output = valued({"o", "output"}, "DIR");
    const QCommandLineOption inPlace = flag({"in-place"});
    const QCommandLineOption backup = valued({"backup"}, "SUFFIX");
    const QCommandLineOption keepMtime = flag({"keep-mtime"});
    const QCommandLineOption ignoreLocks = flag({"ignore-locks"});
    const QCommandLineOption flat = flag({"flat"});
    const QCommandLineOption base = valued({"base"}, "DIR");
    const QCommandLineOption overwrite = flag({"overwrite"});
    const QCommandLineOption exclude = valued({"exclude"}, "GLOB");
    const QCommandLineOption noRecurse = flag({"no-recurse"});
    const QCommandLineOption summary = flag({"summary"});
    const QCommandLineOption extension = valued({"extension"}, "EXT");
    const QCommandLineOption hidden = flag({"hidden"});
    const QCommandLineOption filesFrom = valued({"files-from"}, "FILE");
    const QCommandLineOption nul = flag({"0", "null"});
    const QCommandLineOption list = flag({"list"});
    const QCommandLineOption json = flag({"json"});
    const QCommandLineOption csv = flag({"csv"});
    const QCommandLineOption report = valued({"report"}, "FILE");
    const QCommandLineOption skipExisting = flag({"skip-existing"});
    const QCommandLineOption shard = valued({"shard"}, "K/N");
    const QCommandLineOption engine = valued({"engine"}, "auto|package|office");
    const QCommandLineOption timeout = valued({"timeout"}, "SECONDS");
    const QCommandLineOption officeMemory = valued({"office-memory"}, "MB");
    const QCommandLineOption jobs = valued({"j", "jobs"}, "N");
    const QCommandLineOption dryRun = flag({"n", "dry-run"});
    const QCommandLineOption quiet = flag({"q", "quiet"});
    const QCommandLineOption verbose = flag({"v", "verbose"});
    const QCommandLineOption help = flag({"h", "help"});
    const QCommandLineOption version = flag({"version"});
    // This one list feeds the parser, the takingValues list and the --summary check, so an option
    // left out of it is unknown to all three.
    const QList<QCommandLineOption> all = propertyOptions + QList<QCommandLineOption>{
        fromFileName, fromCsv,   output,      inPlace,     backup,      keepMtime,    flat,        extension,
        hidden,       filesFrom, nul,         list,        json,        csv,          report,      skipExisting,
        shard,        engine,    timeout,     jobs,        dryRun,      quiet,        verbose,     help,
        version,      base,      overwrite,   exclude,     noRecurse,   summary,      addKeywords, removeKeywords,
        onlyEmpty,    emptyClears, officeMemory, ignoreLocks};
    parser.addOptions(all);
    // Each name gets its dash form as typed: the names {"o", "output"} give "-o" and "--output".
    QStringList takingValues;
    for (const QCommandLineOption& option : all)
        if (!option.valueName().isEmpty())
            for (const QString& name : option.names())
                takingValues << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;

    ParsedArguments parsed;
    Options& o = parsed.options;
    // Runs before parsing, so the error can name the option whose value is bad rather than report
    // an unreadable argument.
    if (const QString option = exactArguments(arguments, raw, takingValues); !option.isEmpty()) {
        parsed.error = QStringLiteral("The value of %1 is not valid UTF-8.").arg(option);
        return parsed;
    }
    // Unknown options and missing values end here with the parser's own text.
    if (!parser.parse(withBackupDefault(arguments, takingValues))) {
        parsed.error = parser.errorText();
        return parsed;
    }
    o.help = parser.isSet(help);
    o.version = parser.isSet(version);
    // Help and version return before paths and values are read and before any combination is
    // checked, so "--help" beside otherwise conflicting options still succeeds.
    if (o.help || o.version)
        return parsed;

    // Tells an absent option (nullopt) from one given empty (an empty string), which for a
    // property means clearing it. Options read with parser.value alone take an empty string as
    // absent.
    auto given = [&](const QCommandLineOption& option) -> std::optional<QString> {
        if (!parser.isSet(option))
            return std::nullopt;
        return parser.value(option);
    };
    o.paths = parser.positionalArguments();
    for (const Property id : allProperties)
        propertyOption(o, id) = given(propertyOptions[qsizetype(id)]);
    o.titleFromFileName = parser.isSet(fromFileName);
    o.addKeywords = given(addKeywords);
    o.removeKeywords = given(removeKeywords);
    o.onlyEmpty = parser.isSet(onlyEmpty);
    o.fromCsv = parser.value(fromCsv);
    o.emptyClears = parser.isSet(emptyClears);
    o.output = parser.value(output);
    o.inPlace = parser.isSet(inPlace);
    o.backup = given(backup);
    o.keepMtime = parser.isSet(keepMtime);
    o.ignoreLocks = parser.isSet(ignoreLocks);
    o.flat = parser.isSet(flat);
    o.base = parser.value(base);
    o.overwrite = parser.isSet(overwrite);
    // Every --exclude given is kept, in order.
    o.excludes = parser.values(exclude);
    o.recurse = !parser.isSet(noRecurse);
    o.summary = parser.isSet(summary);
    o.hidden = parser.isSet(hidden);
    o.filesFrom = parser.value(filesFrom);
    o.nulSeparated = parser.isSet(nul);
    o.list = parser.isSet(list);
    // --json wins over --csv here; giving both is refused further down.
    o.format = parser.isSet(json) ? ListFormat::Json : parser.isSet(csv) ? ListFormat::Csv : ListFormat::Table;
    o.report = parser.value(report);
    o.skipExisting = parser.isSet(skipExisting);
    o.dryRun = parser.isSet(dryRun);
    o.quiet = parser.isSet(quiet);
    o.verbose = parser.isSet(verbose);
    o.jobs = defaultJobs;

    // Returns a copy of parsed with the message added, so the caller also gets whatever was filled
    // so far.
    const auto fail = [&](const QString& message) {
        parsed.error = message;
        return parsed;
    };
    if (parser.isSet(extension)) {
        const auto extensions = extensionsFrom(parser.values(extension));
        if (!extensions)
            return fail(QStringLiteral("--extension takes extensions such as odt, .ott, \"odt,ott\" or '*'."));
        o.extensions = *extensions;
    }
    // toInt refuses "2.5" and "4x"; 0 and negatives are refused by the range test.
    if (parser.isSet(jobs)) {
        bool ok = false;
        o.jobs = parser.value(jobs).toInt(&ok);
        if (!ok || o.jobs < 1)
            return fail(QStringLiteral("--jobs takes a whole number of 1 or more, not \"%1\".").arg(parser.value(jobs)));
    }
    if (parser.isSet(shard)) {
        // At most nine digits each, so toInt cannot overflow an int. Example: "2/8" gives index 2
        // of 8; "0/8", "9/8" and "2/8x" are refused.
        static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})/([0-9]{1,9})$"));
        const auto match = form.match(parser.value(shard));
        if (match.hasMatch()) {
            o.shard = {match.captured(1).toInt(), match.captured(2).toInt()};
        }
        // When the text does not match, o.shard keeps its earlier value, but the first test
        // already fails.
        if (!match.hasMatch() || o.shard.index < 1 || o.shard.index > o.shard.count)
            return fail(QStringLiteral("--shard takes K/N with 1 <= K <= N, such as 2/8, not \"%1\".").arg(parser.value(shard)));
    }
    // Only the three exact lower-case names are taken. When the option is not given, o.engine
    // keeps the value Options gives it.
    if (parser.isSet(engine)) {
        const QString name = parser.value(engine);
        if (name == QLatin1String("auto"))
            o.engine = EngineMode::Auto;
        else if (name == QLatin1String("package"))
            o.engine = EngineMode::Package;
        else if (name == QLatin1String("office"))
            o.engine = EngineMode::Office;
        else
            return fail(QStringLiteral("--engine takes auto, package or office, not \"%1\".").arg(name));
    }
    // "!(seconds > 0)" also refuses a NaN, and the upper test refuses infinity; the highest value
    // taken is 86400 seconds.
    if (parser.isSet(timeout)) {
        bool ok = false;
        const double seconds = parser.value(timeout).toDouble(&ok);
        if (!ok || !(seconds > 0) || seconds > 86400)
            return fail(QStringLiteral("--timeout takes a number of seconds above 0, not \"%1\".").arg(parser.value(timeout)));
        o.timeoutSeconds = seconds;
    }
    // Example: "0" is taken as no bound, "512" is refused and "768" is taken; the top is 2^32
    // megabytes.
    if (parser.isSet(officeMemory)) {
        bool ok = false;
        const qint64 megabytes = parser.value(officeMemory).toLongLong(&ok);
        // An office does not even start in less; 0 takes the bound away.
        if (!ok || (megabytes != 0 && megabytes < 768) || megabytes > (qint64(1) << 32))
            return fail(QStringLiteral("--office-memory takes a number of megabytes from 768 on, or 0 for no bound, not \"%1\".")
                            .arg(parser.value(officeMemory)));
        o.officeMemoryMegabytes = megabytes;
    }

    // From here on the checks look at combinations, and their order decides which message a run
    // with several conflicts gets.
    if (parser.isSet(json) && parser.isSet(csv))
        return fail(QStringLiteral("--json and --csv cannot be given together."));
    if (o.quiet && o.verbose)
        return fail(QStringLiteral("-q and --verbose cannot be given together."));
    // --summary reads report files given as paths, so it returns before the checks meant for
    // document runs.
    if (o.summary) {
        if (o.paths.isEmpty())
            return fail(QStringLiteral("--summary takes the reports to sum up."));
        // Options are matched by their first name, so "q" covers both -q and --quiet. The message
        // uses the last name, so "-o" is reported as --output.
        for (const QCommandLineOption& option : all)
            if (parser.isSet(option) && !QStringList{"summary", "json", "q", "v"}.contains(option.names().constFirst()))
                return fail(QStringLiteral("--summary only reads reports: it takes --json, -q and -v, not --%1.")
                                .arg(option.names().constLast()));
        return parsed;
    }
    // Reached only without --summary, which has already returned.
    if ((parser.isSet(json) || parser.isSet(csv)) && !o.list)
        return fail(QStringLiteral("--json and --csv are forms of --list (and --json of --summary)."));
    if (o.nulSeparated && o.filesFrom.isEmpty())
        return fail(QStringLiteral("-0 reads the list of --files-from."));
    // "-" in both would have the two readers share one standard input.
    if (o.filesFrom == QLatin1String("-") && o.fromCsv == QLatin1String("-"))
        return fail(QStringLiteral("--files-from and --from-csv cannot both read standard input."));
    // A change run may take its documents from --from-csv alone; --list may not, even with
    // --from-csv given.
    if (o.paths.isEmpty() && o.filesFrom.isEmpty() && (o.fromCsv.isEmpty() || o.list))
        return fail(QStringLiteral("No documents or folders given."));
    // Any option that changes or stores is refused with --list. Choices that only pick documents,
    // such as --extension, --exclude or --files-from, are left alone.
    if (o.list) {
        if (o.changesSomething() || o.onlyEmpty || !o.fromCsv.isEmpty() || o.emptyClears || parser.isSet(output) || o.inPlace || o.dryRun
            || parser.isSet(backup) || o.keepMtime || o.skipExisting || o.flat || !o.report.isEmpty()
            || parser.isSet(base) || o.overwrite)
            return fail(QStringLiteral("--list only reads documents: it takes no option that changes or stores them."));
        return parsed;
    }
    if (o.emptyClears && o.fromCsv.isEmpty())
        return fail(QStringLiteral("--empty-clears goes with --from-csv."));
    // Both would set the title.
    if (o.title && o.titleFromFileName)
        return fail(QStringLiteral("--title and --title-from-filename cannot be given together."));
    if (o.keywords && (o.addKeywords || o.removeKeywords))
        return fail(QStringLiteral("--keywords replaces the list; --add-keywords and --remove-keywords edit it: not together."));
    // Every template is checked before any document is touched.
    QList<std::pair<QString, const std::optional<QString>*>> templates;
    // Pairs each template option's name with a pointer into o, so the loop checks only what was
    // given and can name the option in its message.
    for (const Property id : allProperties)
        templates.append({QStringLiteral("--") + namesOf(id).option, &propertyOption(o, id)});
    templates.append({QStringLiteral("--add-keywords"), &o.addKeywords});
    templates.append({QStringLiteral("--remove-keywords"), &o.removeKeywords});
    // checkTemplate reports a bad template by throwing. The message becomes, for example,
    // "--title: " followed by the exception's text and a full stop.
    for (const auto& [name, value] : std::as_const(templates)) {
        try {
            if (*value)
                checkTemplate(**value);
        } catch (const std::exception& e) {
            return fail(QStringLiteral("%1: %2.").arg(name, QString::fromUtf8(e.what())));
        }
    }
    // Only reached without --list or --summary, so a change run must name something to change or a
    // CSV file of values.
    if (!o.changesSomething() && o.fromCsv.isEmpty())
        return fail(QStringLiteral("nothing to change: give --title, --title-from-filename, --subject, --keywords, "
                                   "--add-keywords, --remove-keywords, --comments or --from-csv FILE (or --list to read "
                                   "the documents)."));
    // Exactly one destination is required: --output or --in-place.
    if (o.inPlace && parser.isSet(output))
        return fail(QStringLiteral("--output and --in-place cannot be given together."));
    if (!o.inPlace && !parser.isSet(output))
        return fail(QStringLiteral("--output DIR is required (the folder for the changed documents), or --in-place."));
    // Tested on o.backup, which holds "~" for a bare --backup, so both forms are refused without
    // --in-place.
    if (!o.inPlace && (o.backup || o.keepMtime))
        return fail(QStringLiteral("--backup and --keep-mtime go with --in-place."));
    if (!o.inPlace && o.ignoreLocks)
        return fail(QStringLiteral("--ignore-locks goes with --in-place."));
    // The bare form has already become "~", so only "--backup=" gives an empty suffix. A suffix
    // must not hold a slash, since it is added to the file's name.
    if (o.backup && (o.backup->isEmpty() || o.backup->contains(QLatin1Char('/'))))
        return fail(QStringLiteral("--backup takes a suffix for the kept original's name, such as ~ or .orig."));
    // parser.isSet(base) is used rather than o.base, since "--base=" leaves o.base empty yet is
    // still given.
    if (o.inPlace && (o.flat || o.skipExisting || o.overwrite || parser.isSet(base)))
        return fail(QStringLiteral("--flat, --base, --skip-existing and --overwrite go with --output."));
    if (o.flat && parser.isSet(base))
        return fail(QStringLiteral("--flat and --base cannot be given together."));
    // Example: "--base=" is set but empty and is refused here.
    if (parser.isSet(base) && o.base.isEmpty())
        return fail(QStringLiteral("--base takes a folder."));
    return parsed;
}

// One text covers the three usages; this only builds the string and prints nothing.
QString helpText()
{
    return QStringLiteral(
        "Usage: halvorine-batch [options] (--output DIR | --in-place) PATH...\n"
        "       halvorine-batch --list [--json | --csv] PATH...\n"
        "       halvorine-batch --summary [--json] REPORT...\n"
        "Reads or sets the Title, Subject, Keywords and Comments of office documents.\n"
        "Each PATH is a document or a folder; a folder adds the *.odt and *.ott files of its tree.\n"
        "ODF documents (.odt .ods .odp .odg ... and templates), flat ODF (.fodt .fods .fodp .fodg),\n"
        "Office Open XML (.docx .xlsx .pptx ...), Word, Excel and PowerPoint 97-2003 documents\n"
        "(.doc .dot .xls .xlt .ppt .pot .pps) and RTF (.rtf, and RTF under any name, such as .doc)\n"
        "are changed in their own format without an office (nothing else in them changes); other\n"
        "formats go through LibreOffice and are stored as <name>.odt. A property whose option is not\n"
        "given is not changed; an empty TEXT clears it.\n"
        "\n"
        "Properties:\n"
        "  --title TEXT             set the title\n"
        "  --title-from-filename    set the title to the document's file name\n"
        "  --subject TEXT           set the subject\n"
        "  --keywords TEXT          set the keywords (separated by commas)\n"
        "  --comments TEXT          set the comments\n"
        "  --add-keywords LIST      add the keywords of LIST that the document lacks\n"
        "  --remove-keywords LIST   remove the keywords of LIST from the document\n"
        "  --only-empty             change a property only where the document's value is empty\n"
        "                           or white space\n"
        "  --from-csv FILE          each document's own values from a CSV file (\"-\": standard input)\n"
        "                           with the columns of --list --csv or ExifTool's -csv; an absent\n"
        "                           column or an empty cell keeps the property (or takes the option\n"
        "                           above); relative SourceFile rows are taken from the working folder\n"
        "  --empty-clears           with --from-csv: an empty cell clears the property\n"
        "A TEXT or LIST may hold {name} {stem} {ext} {parent} (of the file) and {title} {subject}\n"
        "{keywords} {comments} (the document's current values); {{ and }} are braces.\n"
        "\n"
        "Reading:\n"
        "  --list                   print each document's properties (a table) and change nothing\n"
        "  --json                   with --list: a JSON array; with --summary: a JSON object\n"
        "  --csv                    with --list: CSV with the columns SourceFile, Title, Subject,\n"
        "                           Keywords, Comments\n"
        "\n"
        "Documents:\n"
        "  --extension EXT          from folders, add *.EXT files instead of *.odt and *.ott;\n"
        "                           repeatable, comma lists, with or without the dot; '*' for all\n"
        "  --hidden                 from folders, add dot-files and the files of dot-folders too\n"
        "  --exclude GLOB           from folders, leave out files and folders whose name matches\n"
        "                           GLOB (repeatable)\n"
        "  --no-recurse             from folders, add only their own files, not their sub-folders'\n"
        "  --files-from FILE        add the paths listed in FILE, one a line (\"-\": standard input)\n"
        "  -0, --null               the paths of --files-from are separated by NUL characters\n"
        "  --shard K/N              work on the K-th of N equal shares of the planned list\n"
        "\n"
        "Where the changed documents go:\n"
        "  -o, --output DIR         the folder for the changed documents (made when missing); the\n"
        "                           documents' folders are mirrored in it, relative to their longest\n"
        "                           common folder (a single folder argument: the folder itself)\n"
        "  --base DIR               mirror the folders relative to DIR instead\n"
        "  --flat                   every output straight in DIR, not in mirrored folders\n"
        "  --in-place               replace each source by its verified changed copy, keeping its\n"
        "                           permissions (a read-only file too, as sed -i) and format; a\n"
        "                           symbolic link's document is changed and the link kept; a file\n"
        "                           with several names (hard links) is refused\n"
        "  --backup[=SUFFIX]        in place: keep the original as <name>SUFFIX (default ~); a backup\n"
        "                           that is there already is kept, never replaced\n"
        "  --keep-mtime             in place: keep the original modification time\n"
        "  --ignore-locks           in place: change documents that LibreOffice (or another run)\n"
        "                           has open as well (otherwise such a document is refused as in\n"
        "                           use; without this option a document is locked while it changes)\n"
        "  --skip-existing          skip documents whose output exists and is newer than the source\n"
        "  --overwrite              replace outputs that exist (otherwise such a document is refused)\n"
        "\n"
        "The run:\n"
        "  --engine auto|package|office\n"
        "                           which engine changes the documents: auto (the default) takes\n"
        "                           the package engine where it can, package never starts\n"
        "                           LibreOffice, office sends every document through it\n"
        "  --timeout SECONDS        LibreOffice's time limit for one document\n"
        "  --office-memory MB       the memory each LibreOffice may take (default: 2048; 0: no bound)\n"
        "  -j, --jobs N             work on N documents side by side (default: the number of processors)\n"
        "  --report FILE            append one record per finished document to FILE: JSON lines, or\n"
        "                           CSV when FILE ends in .csv\n"
        "  -n, --dry-run            show what would be done; nothing is stored and no office starts\n"
        "  -q, --quiet              print only failures\n"
        "  -v, --verbose            also print statement numbers and LibreOffice's own failure texts\n"
        "\n"
        "Reports:\n"
        "  --summary                sum up the reports given as REPORT (JSON lines or CSV; shards,\n"
        "                           resumed runs): each document counts once, however it was named,\n"
        "                           by its last record that is not a skip; one that a run planned\n"
        "                           and never finished is not done; exit status 1 while a document\n"
        "                           is not done\n"
        "\n"
        "  -h, --help               show this help\n"
        "  --version                show the version\n"
        "\n"
        "A document whose output exists (without --overwrite), or would replace another listed\n"
        "document or the output of a document listed before it, is refused. A damaged package (one\n"
        "that programs could read differently), or a .odt or .ott file that is no ODF package, is\n"
        "refused by every engine and by --list. Exit status: 0 when every document was changed or\n"
        "skipped, 1 when some failed or were refused, 2 for a usage error.\n"
        "\n"
        "Examples:\n"
        "  halvorine-batch --title-from-filename --keywords \"2024, audit\" -o ~/out ~/reports\n"
        "  halvorine-batch --list --csv ~/reports > props.csv   # edit, then:\n"
        "  halvorine-batch --from-csv props.csv --in-place --backup\n");
}

// The version comes from the HV_VERSION macro, and the name and vendor from product.
QString versionText()
{
    return QStringLiteral("halvorine-batch %1 (%2, %3)\n").arg(QStringLiteral(HV_VERSION), product::Name, product::Vendor);
}

} // namespace batch
