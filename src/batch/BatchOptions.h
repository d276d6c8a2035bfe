#pragma once
// The command line of halvorine-batch, parsed into plain values before anything is touched.
#include <QString>
#include <QStringList>
#include <optional>

namespace batch {

struct Options {
    QStringList paths;                 // documents and folders, in the order given
    std::optional<QString> title;      // absent: the property is not changed
    bool titleFromFileName = false;
    std::optional<QString> subject;
    std::optional<QString> keywords;
    std::optional<QString> comments;
    QString output;                    // the folder the changed documents go to
    QString extension;                 // folders add only files of this extension; empty: all
    int jobs = 1;
    bool dryRun = false;
    bool help = false;
    bool version = false;
};

struct ParsedArguments {
    Options options;
    QString error; // a usage error; empty when the command line is sound
};

// arguments[0] is the program, as QCoreApplication::arguments() gives it.
ParsedArguments parseArguments(const QStringList& arguments, int defaultJobs);

QString helpText();
QString versionText();

} // namespace batch
