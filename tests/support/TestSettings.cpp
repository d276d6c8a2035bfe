/*
 * Locates, clears and overwrites the native settings file inside the temporary folder that the
 * constructor made the user-scope settings path.
 */
#include "TestSettings.h"
#include "shell/Product.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString TestSettings::file() const
{
    return dir_.path() + QLatin1Char('/') + product::Vendor + QLatin1Char('/') + product::Name
         + QLatin1String(".conf");
}

void TestSettings::reset()
{
    // The store is emptied through QSettings, and then the file itself is removed as well.
    QSettings(product::Vendor, product::Name).clear();
    QFile::remove(file());
}

void TestSettings::writeRaw(const QByteArray& bytes) const
{
    QDir().mkpath(QFileInfo(file()).path());
    QFile f(file());
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file()));
}
