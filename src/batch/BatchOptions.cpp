#include "batch/BatchOptions.h"
#include "shell/Product.h"

#include <QCommandLineParser>

namespace batch {

ParsedArguments parseArguments(const QStringList& arguments, int defaultJobs)
{
    QCommandLineParser parser;
    const QCommandLineOption title(QStringLiteral("title"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption fromFileName(QStringLiteral("title-from-filename"));
    const QCommandLineOption subject(QStringLiteral("subject"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption keywords(QStringLiteral("keywords"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption comments(QStringLiteral("comments"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, QString(), QStringLiteral("DIR"));
    const QCommandLineOption extension(QStringLiteral("extension"), QString(), QStringLiteral("EXT"));
    const QCommandLineOption jobs({QStringLiteral("j"), QStringLiteral("jobs")}, QString(), QStringLiteral("N"));
    const QCommandLineOption dryRun(QStringList{QStringLiteral("n"), QStringLiteral("dry-run")});
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({title, fromFileName, subject, keywords, comments, output, extension, jobs, dryRun, help, version});

    ParsedArguments parsed;
    Options& o = parsed.options;
    if (!parser.parse(arguments)) {
        parsed.error = parser.errorText();
        return parsed;
    }
    o.help = parser.isSet(help);
    o.version = parser.isSet(version);
    if (o.help || o.version)
        return parsed;

    auto given = [&](const QCommandLineOption& option) -> std::optional<QString> {
        if (!parser.isSet(option))
            return std::nullopt;
        return parser.value(option);
    };
    o.paths = parser.positionalArguments();
    o.title = given(title);
    o.titleFromFileName = parser.isSet(fromFileName);
    o.subject = given(subject);
    o.keywords = given(keywords);
    o.comments = given(comments);
    o.output = parser.value(output);
    o.extension = parser.value(extension);
    o.dryRun = parser.isSet(dryRun);
    o.jobs = defaultJobs;
    bool jobsOk = true;
    if (parser.isSet(jobs))
        o.jobs = parser.value(jobs).toInt(&jobsOk);

    if (o.title && o.titleFromFileName)
        parsed.error = QStringLiteral("--title and --title-from-filename cannot be given together.");
    else if (!parser.isSet(output))
        parsed.error = QStringLiteral("--output DIR is required: the folder for the changed documents.");
    else if (parser.isSet(extension) && o.extension.isEmpty())
        parsed.error = QStringLiteral("--extension takes an extension, such as odt.");
    else if (!jobsOk || o.jobs < 1)
        parsed.error = QStringLiteral("--jobs takes a whole number of 1 or more, not \"%1\".").arg(parser.value(jobs));
    else if (o.paths.isEmpty())
        parsed.error = QStringLiteral("No documents or folders given.");
    return parsed;
}

QString helpText()
{
    return QStringLiteral(
        "Usage: halvorine-batch [options] --output DIR PATH...\n"
        "Sets the Title, Subject, Keywords and Comments of LibreOffice Writer documents and stores\n"
        "each as <name>.odt in DIR, through LibreOffice. Each PATH is a document or a folder; a folder\n"
        "adds every file of its whole tree. A property whose option is not given is not changed.\n"
        "\n"
        "Options:\n"
        "  --title TEXT             set the title\n"
        "  --title-from-filename    set the title to the document's file name\n"
        "  --subject TEXT           set the subject\n"
        "  --keywords TEXT          set the keywords (separated by commas)\n"
        "  --comments TEXT          set the comments\n"
        "  -o, --output DIR         the folder for the changed documents (must exist)\n"
        "  --extension EXT          from folders, add only the files named *.EXT\n"
        "  -j, --jobs N             run N offices side by side (default: the number of processors)\n"
        "  -n, --dry-run            show what would be done; nothing is loaded or stored\n"
        "  -h, --help               show this help\n"
        "  --version                show the version\n"
        "\n"
        "A document whose output would replace another listed document, or the output of a document\n"
        "listed before it, is not stored. Exit status: 0 when every document was changed, 1 when\n"
        "some failed, 2 for a usage error.\n"
        "\n"
        "Example:\n"
        "  halvorine-batch --title-from-filename --keywords \"2024, audit\" -o ~/out ~/reports\n");
}

QString versionText()
{
    return QStringLiteral("halvorine-batch %1 (%2, %3)\n").arg(QStringLiteral(HV_VERSION), product::Name, product::Vendor);
}

} // namespace batch
