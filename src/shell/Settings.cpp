#include "shell/Settings.h"
#include "shell/FailureReport.h"

#include <QFileInfo>
#include <QSettings>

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

} // namespace

QString GetSetting(const QString& application, const QString& section, const QString& key,
                   const QVariant& defaultValue)
{
    QSettings store(application, section);
    // A change that an earlier write could not store leaves an access error behind; the read
    // fails only when the file itself cannot be read.
    const QFileInfo file(store.fileName());
    const bool readable = store.status() != QSettings::AccessError || !file.exists() || file.isReadable();
    if (store.status() == QSettings::FormatError || !readable)
        throw Failure(QStringLiteral("Cannot read the setting \"%1\": %2").arg(key, statusText(store.status())));
    if (!store.contains(key))
        return defaultText(defaultValue);
    // Every value is written as text; an empty text is a value like any other.
    const QVariant stored = store.value(key);
    return stored.isNull() ? QString() : stored.toString();
}

void SaveSetting(const QString& application, const QString& section, const QString& key, const QString& value)
{
    QSettings store(application, section);
    const bool had = store.contains(key);
    const QVariant old = store.value(key);
    store.setValue(key, value);
    store.sync();
    // Content that cannot be parsed is replaced by the write and is no failure of it, but its
    // report hides the write's own outcome, which a fresh look at the store tells.
    QSettings::Status status = store.status();
    if (status == QSettings::FormatError)
        status = QSettings(application, section).status();
    if (status == QSettings::AccessError) {
        // The store forgets the value it could not write, so that later reads give what it holds.
        if (had)
            store.setValue(key, old);
        else
            store.remove(key);
        throw Failure(QStringLiteral("Cannot store the setting \"%1\": %2").arg(key, statusText(status)));
    }
}

QString readSetting(const QString& key, const QVariant& defaultValue)
{
    return GetSetting(product::Vendor, product::Name, key, defaultValue);
}

void writeSetting(const QString& key, const QString& value)
{
    SaveSetting(product::Vendor, product::Name, key, value);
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

double toNumber(const QString& text)
{
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    if (!ok)
        throw Failure(QStringLiteral("Type mismatch: \"%1\" is not a number").arg(text));
    return number;
}

QString booleanText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

int optionDefault(const QString& optionKey)
{
    return (optionKey == key::Option2 || optionKey == key::Option5 || optionKey == key::Option14
            || optionKey == key::Option16)
               ? 1
               : 0;
}
