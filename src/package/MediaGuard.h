#pragma once
// The guard of the office route: a document the office stored keeps the source's pictures and
// embedded objects, or it never takes its final name.
#include <QString>
#include <QStringList>

namespace package {

// The guard of the office route: the pictures and embedded objects of source (members under
// "Pictures/", "Object */" and "ObjectReplacements/", compared by content) that output lacks.
// Empty when output keeps them all or source is no package.
QStringList droppedMedia(const QString& source, const QString& output);

// The same guard as the office's check of a copy it stored under a temporary name: throws
// Failure naming what the office dropped, so that the copy never takes its final name.
void requireMediaKept(const QString& stored, const QString& source);

} // namespace package
