#include "shell/Settings.h"
#include "shell/FailureReport.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

QString statusText(QSettings::Status status)
{
    return status == QSettings::AccessError ? QStringLiteral("the settings store cannot be accessed")
                                            : QStringLiteral("the settings store is not in a readable format");
}

QString defaultText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return booleanText(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return QString::number(value.toDouble());
    default:
        return value.toString();
    }
}

// The state of a store for reading. Qt reads a store it may not open as an empty one; that must
// not pass for a store without values. A change that an earlier write could not store leaves an
// access error behind, which is no failure of reading.
QSettings::Status readStatus(const QSettings& store)
{
    const QFileInfo file(store.fileName());
    if (file.exists() && !file.isReadable())
        return QSettings::AccessError;
    return store.status() == QSettings::AccessError ? QSettings::NoError : store.status();
}

} // namespace

QString GetSetting(const QString& organisation, const QString& application, const QString& key,
                   const QVariant& defaultValue)
{
    QSettings store(organisation, application);
    const QSettings::Status status = readStatus(store);
    if (status != QSettings::NoError)
        throw Failure(QStringLiteral("Cannot read the setting \"%1\": %2").arg(key, statusText(status)));
    if (!store.contains(key))
        return defaultText(defaultValue);
    // Every value is written as text; an empty text is a value like any other.
    const QVariant stored = store.value(key);
    return stored.isNull() ? QString() : stored.toString();
}

void SaveSetting(const QString& organisation, const QString& application, const QString& key, const QString& value)
{
    QSettings store(organisation, application);
    const bool had = store.contains(key);
    const QVariant old = store.value(key);
    store.setValue(key, value);
    store.sync();
    // Content that cannot be parsed is replaced by the write and is no failure of it, but its
    // report hides the write's own outcome, which a fresh look at the store tells.
    QSettings::Status status = store.status();
    if (status == QSettings::FormatError)
        status = QSettings(organisation, application).status();
    if (status == QSettings::AccessError) {
        // The store forgets the value it could not write, so that later reads give what it holds.
        if (had)
            store.setValue(key, old);
        else
            store.remove(key);
        throw Failure(QStringLiteral("Cannot store the setting \"%1\": %2").arg(key, statusText(status)));
    }
}

QString GetDesktopFolder()
{
    // Servers and small desktops often have no desktop folder: then the home folder.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString folder = !desktop.isEmpty() && QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
    if (folder.isEmpty())
        throw Failure(QStringLiteral("Invalid procedure call or argument: the desktop folder is not known"));
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

const Setting& key::named(const QString& name)
{
    static const Setting* const all[] = {&Text1,   &Text2,   &Text7,    &Text8,    &Text13,        &Option1,
                                         &Option2, &Option3, &Option4,  &Option5,  &Option14,      &Option15,
                                         &Option16, &Option17, &LastFolderDot, &Extension, &LastFolder, &Snapshot,
                                         &KeepDocuments};
    for (const Setting* setting : all)
        if (setting->name == name)
            return *setting;
    throw Failure(QStringLiteral("No setting is named \"%1\"").arg(name));
}

QString readSetting(const Setting& key)
{
    // The computed default is worked out only when it is needed.
    QSettings store(product::Vendor, product::Name);
    if (key.computedDefault && readStatus(store) == QSettings::NoError && !store.contains(key.name))
        return readSetting(key, key.computedDefault());
    return readSetting(key, key.defaultText);
}

QString readSetting(const Setting& key, const QVariant& defaultValue)
{
    return GetSetting(product::Vendor, product::Name, key.name, defaultValue);
}

void writeSetting(const Setting& key, const QString& value)
{
    SaveSetting(product::Vendor, product::Name, key.name, value);
}

bool toBoolean(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double number = t.toDouble(&ok);
    if (!ok)
        throw Failure(QStringLiteral("Type mismatch: \"%1\" is not a Boolean").arg(text));
    return number != 0;
}

QString booleanText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }
