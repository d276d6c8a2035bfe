#pragma once
#include <QString>

// The folder of the executable, where the samples, cursors and skin lie. Tests may point it
// elsewhere.
QString programFolder();
void setProgramFolder(const QString& folder);
// The program folder followed by a name such as "HAND-M.CUR" or "Samples".
QString programFile(const QString& name);
