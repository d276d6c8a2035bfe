#pragma once
#include <QString>
#include <QStringList>

// Collapses doubled separators: a run of two becomes one, in one left-to-right pass over
// non-overlapping pairs; a run at the start becomes the single root "/".
QString CollapseBackslashes(const QString& path);

// The documents and folders named on the window's command line (without the program's name),
// whole and clean, relative ones taken from currentFolder: every argument up to "--" that does
// not start with "-", and every one after it.
QStringList PathsFromArguments(const QStringList& arguments, const QString& currentFolder);
