#pragma once
// The rules for replacing a document with its changed copy, the same on every route (the
// package engine in place, the office's store, the window): the copy is renamed over the file,
// so a symbolic link is followed to the document it leads to (the link stays a link), and a
// file with several names (hard links) is refused, since a rename would give the change to one
// name only. The replaced file's permissions are the caller's to keep.
#include <QString>

// The file that a change of path replaces: path itself, or the document its link leads to;
// path when nothing exists there yet. Refuses (a Failure of kind Refused) a link that leads
// nowhere and a file with more than one name.
QString replacedFile(const QString& path);
