/*
 * Turns raw path text into the forms the folder code works with: doubled separators thinned in one
 * pass, and command-line arguments made absolute and clean against the current folder.
 */
#include "folders/Paths.h"

#include <QDir>

QString CollapseBackslashes(const QString& path)
{
    const QChar separator = QLatin1Char('/');
    qsizetype start = 0;
    while (start < path.size() && path[start] == separator)
        ++start;
    QString out = start > 0 ? QString(separator) : QString();
    out.reserve(path.size());
    for (qsizetype i = start; i < path.size(); ++i) {
        out += path[i];
        // For "a///b" the first pair is cut to one and the third slash is copied as it comes,
        // giving "a//b".
        if (path[i] == separator && i + 1 < path.size() && path[i + 1] == separator)
            ++i; // the pair becomes one
    }
    return out;
}

QStringList PathsFromArguments(const QStringList& arguments, const QString& currentFolder)
{
    QStringList paths;
    bool options = true;
    for (const QString& argument : arguments) {
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        // A lone "-" is kept as a path, and after "--" so is every name starting with "-"; empty
        // arguments are always dropped.
        if (argument.isEmpty() || (options && argument.size() > 1 && argument.startsWith(QLatin1Char('-'))))
            continue;
        paths << QDir::cleanPath(QDir(currentFolder).absoluteFilePath(argument));
    }
    return paths;
}
