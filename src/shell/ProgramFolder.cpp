/*
 * Gives the executable's folder, or the folder that setProgramFolder set; setting an empty one
 * returns to the executable's.
 */
#include "shell/ProgramFolder.h"

#include <QCoreApplication>

namespace {
QString overridden;
}

QString programFolder()
{
    return overridden.isEmpty() ? QCoreApplication::applicationDirPath() : overridden;
}

void setProgramFolder(const QString& folder) { overridden = folder; }

QString programFile(const QString& name) { return programFolder() + QLatin1Char('/') + name; }
