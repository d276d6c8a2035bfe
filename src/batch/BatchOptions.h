#pragma once
// The command line of halvorine-batch, parsed into plain values before anything is touched.
#include "shell/Properties.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace batch {

// Which engine changes a document: auto takes the package engine for ODF text packages it can
// change and the office for everything else.
enum class EngineMode { Auto, Package, Office };
enum class ListFormat { Table, Json, Csv };

// The k-th (from 1) of n equal shares of the planned list.
struct Shard {
    int index = 1;
    int count = 1;
};

struct Options {
    QStringList paths;                 // documents and folders, in the order given
    std::optional<QString> title;      // absent: the property is not changed
    bool titleFromFileName = false;
    std::optional<QString> subject;
    std::optional<QString> keywords;
    std::optional<QString> comments;
    std::optional<QString> addKeywords;    // appended where not present yet
    std::optional<QString> removeKeywords; // removed where present
    bool onlyEmpty = false;                // a property changes only where the document's is empty
    QString fromCsv;                   // per-document values; "-" for standard input
    bool emptyClears = false;          // an empty cell of --from-csv clears (otherwise it keeps)
    QString output;                    // the folder the changed documents go to
    bool inPlace = false;              // each source replaced by its changed copy
    std::optional<QString> backup;     // in place: the original kept under its name + this suffix
    bool keepMtime = false;
    bool ignoreLocks = false;          // in place: a document another program holds open is changed all the same
    bool flat = false;                 // every output straight in the output folder
    QString base;                      // the folder that the output tree mirrors; "": the common folder
    bool overwrite = false;            // an existing output may be replaced
    QStringList extensions{QStringLiteral("odt"), QStringLiteral("ott")}; // "*": every file
    bool hidden = false;               // folders also add dot-files and the files of dot-folders
    QStringList excludes;              // globs: names and folder names that folders leave out
    bool recurse = true;               // folders add the files of their sub-folders too
    QString filesFrom;                 // a list of paths; "-" for standard input
    bool nulSeparated = false;
    bool list = false;
    bool summary = false;              // the paths are reports to sum up
    ListFormat format = ListFormat::Table;
    QString report;
    bool skipExisting = false;
    Shard shard;
    EngineMode engine = EngineMode::Auto;
    std::optional<double> timeoutSeconds; // the office's limit for one document
    std::optional<qint64> officeMemoryMegabytes; // each office's memory bound; 0: none
    int jobs = 1;
    bool dryRun = false;
    bool quiet = false;
    bool verbose = false;
    bool help = false;
    bool version = false;

    // A property option is given.
    bool changesSomething() const;
};

// The option of the property (--title, ..., --comments): a template, for the keywords too.
std::optional<QString>& propertyOption(Options& options, Property id);
const std::optional<QString>& propertyOption(const Options& options, Property id);

struct ParsedArguments {
    Options options;
    QString error; // a usage error; empty when the command line is sound
};

// arguments[0] is the program, as QCoreApplication::arguments() gives it.
// raw: the arguments' own bytes, when known (a value that is not UTF-8 is an error).
ParsedArguments parseArguments(QStringList arguments, int defaultJobs, const QList<QByteArray>& raw = {});

QString helpText();
QString versionText();

} // namespace batch
