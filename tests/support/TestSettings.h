#pragma once
// Points the settings store at a fresh temporary folder, so that tests never touch the
// user's own settings.
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

class TestSettings {
public:
    TestSettings()
    {
        QSettings::setDefaultFormat(QSettings::NativeFormat);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    }
    // The file that holds the tool's settings.
    QString file() const;
    // Forgets every stored value.
    void reset();
    // Replaces the settings file with bytes, e.g. garbage.
    void writeRaw(const QByteArray& bytes) const;

private:
    QTemporaryDir dir_;
};
