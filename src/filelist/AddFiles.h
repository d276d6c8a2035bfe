#pragma once
// Adding the files of folder trees and dropped paths to the list, without a window: the
// handlers of Form1 pass their own append.
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;
class Statements;

using AppendRow = std::function<void(const QString& path)>;

// Appends the openable files of folder's whole tree whose names match pattern, folder by folder
// and level by level. Names beginning with "~" and hidden files that their owner may write (the
// office's lock files) are skipped. Failures go to s, quoting the folder add's statement numbers.
void AddFolderFiles(Statements& s, const QString& folder, const QString& pattern, const AppendRow& append);

// Paths in their order: a folder adds the files of its tree that match pattern, anything else is
// appended unchanged. A failure goes to s and the next path still goes in.
void AddPaths(Statements& s, const QStringList& paths, const QString& pattern, const AppendRow& append);

// Dropped paths: AddPaths with every file of a folder, reported like the other handlers.
void AddDroppedPaths(const QStringList& paths, QWidget* owner, const AppendRow& append);
