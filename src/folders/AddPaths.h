#pragma once
// Adding the files of folder trees and given paths to a document list, without a window: the
// file list's handlers and the command line share it.
#include "shell/DocumentList.h"
#include "shell/FailureReport.h"

#include <QString>
#include <QStringList>

// Appends the openable files of folder's whole tree whose names match pattern, folder by folder
// and level by level. Names beginning with "~" and hidden files that their owner may write (the
// office's lock files) are skipped. Failures go to s, quoting the folder add's statement numbers.
void AddFolderFiles(Statements& s, const QString& folder, const QString& pattern, DocumentList& list);

// Paths in their order: a folder adds the files of its tree that match pattern, anything else is
// appended unchanged. A failure goes to s and the next path still goes in.
void AddPaths(Statements& s, const QStringList& paths, const QString& pattern, DocumentList& list);

// Dropped paths that exist: AddPaths with every file of a folder, reported under the drop's
// location.
void AddDroppedPaths(const QStringList& paths, const Statements::Reporter& report, DocumentList& list);
