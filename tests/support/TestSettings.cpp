#include "TestSettings.h"
#include "shell/Product.h"

#include <QDir>
#include <QFile>

QString TestSettings::file() const
{
    return dir_.path() + QLatin1Char('/') + product::Vendor + QLatin1Char('/') + product::Name
         + QLatin1String(".conf");
}

void TestSettings::reset()
{
    QSettings(product::Vendor, product::Name).clear();
    QFile::remove(file());
}
