#pragma once
// The settings our offices start with, written into the private profile's
// user/registrymodifications.xcu before each start: the office stays inside the document (no
// link updates, no linked content from elsewhere, no lock files that would name the profile),
// and writes the user's identity as the user's own LibreOffice would (the user data of the
// user's LibreOffice profile, where there is one). The office's own settings in that file stay.
// A headless office never records that it has started in this version, so without the version
// written here every start would run its graphics checks again (seconds on a small machine).
#include <QByteArray>
#include <QString>

namespace office {

// The user's LibreOffice settings file (under XDG_CONFIG_HOME, else ~/.config).
QString usersOfficeSettingsFile();

// The version of the office installed around its program folder as its settings name it
// ("7.4"); empty when it cannot be told.
QString installedOfficeVersion(const QString& programFolder);

// The settings file of a profile: existing (what the office wrote there last, may be empty),
// with every setting of ours in place, the user data taken from usersSettings (the user's own
// LibreOffice settings file; empty: no user data), and officeVersion (when not empty) as the
// version the office last started in.
QByteArray profileSettings(const QByteArray& existing, const QByteArray& usersSettings,
                           const QString& officeVersion = {});

// Writes the settings file of the profile folder, with the user data of the user's own
// LibreOffice profile, for the office of officeVersion. Throws Failure when it cannot be written.
void seedProfileSettings(const QString& profile, const QString& officeVersion = {});

} // namespace office
