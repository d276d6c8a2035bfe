#pragma once
#include <QString>

// Collapses doubled separators: a run of two becomes one, in one left-to-right pass over
// non-overlapping pairs; a run at the start becomes the single root "/".
QString CollapseBackslashes(const QString& path);
