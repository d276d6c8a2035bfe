#include "OfficeFixtures.h"

#include <QDir>
#include <QProcess>
#include <unistd.h>
#include <QXmlStreamReader>

Meta readMeta(const QString& path)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("meta.xml")});
    if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0)
        qFatal("unzip failed on %s", qPrintable(path));
    Meta meta;
    QXmlStreamReader xml(unzip.readAllStandardOutput());
    while (!xml.atEnd()) {
        if (!xml.readNextStartElement())
            continue;
        const QString name = xml.qualifiedName().toString();
        if (name == QLatin1String("dc:title"))
            meta.title = xml.readElementText();
        else if (name == QLatin1String("dc:subject"))
            meta.subject = xml.readElementText();
        else if (name == QLatin1String("dc:description"))
            meta.description = xml.readElementText();
        else if (name == QLatin1String("meta:keyword"))
            meta.keywords << xml.readElementText();
    }
    return meta;
}

office::PropertyValues propertyValues(const QString& title, const QString& subject, const QVariant& keywords,
                                      const QString& description)
{
    return {{"Properties.UseUserData", true},        {"Properties.DeleteUserData", false},
            {"Properties.Title", title},             {"Properties.Subject", subject},
            {"Properties.KeyWords", keywords},       {"Properties.Description", description},
            {"Properties.AutoReload", false},        {"Properties.AutoReloadTime", 0},
            {"Properties.AutoReloadURL", QString()}, {"Properties.AutoReloadFrame", QString()}};
}

void makeDocument(office::Office& office, const QString& path, const QString& filter, const Meta& meta,
                  const office::PropertyValues& extra)
{
    office.obtainServiceManager();
    const office::DocumentRef document =
        office.loadComponentFromURL(QStringLiteral("private:factory/swriter"), QStringLiteral("_blank"), 0, {});
    office.executeDispatch(office.frameOf(document), office::SetDocumentProperties, QString(), 0,
                           propertyValues(meta.title, meta.subject, meta.keywords, meta.description));
    office::PropertyValues save{{"URL", office::fileUrl(path)}, {"FilterName", filter}};
    save.insert(save.end(), extra.begin(), extra.end());
    office.executeDispatch(office.frameOf(document), office::SaveAs, QString(), 0, save);
    office.close(document, true);
}

office::UnoOfficeOptions testOfficeOptions(int offset)
{
    office::UnoOfficeOptions options;
    options.instance = 100000 + int(::getpid()) * 10 + offset;
    options.headless = true;
    return options;
}

OfficeForTest::OfficeForTest(int offset) : options_(testOfficeOptions(offset)), office_(office::makeUnoOffice(options_)) {}

OfficeForTest::~OfficeForTest()
{
    office_.reset();
    QDir(office::officeProfileFolder(options_)).removeRecursively();
}
