#pragma once
#include <QChar>
#include <QString>

// Collapses doubled separators: a run of two becomes one, in one left-to-right pass over
// non-overlapping pairs. A run at the start becomes exactly `opening` (two backslashes, the
// opening of a network path, on Windows; the single root "/" here).
QString collapseSeparators(const QString& path, QChar separator, const QString& opening);
// The same for this platform's separator.
QString CollapseBackslashes(const QString& path);
