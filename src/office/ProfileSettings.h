#pragma once
// The settings our offices start with, written into the private profile's
// user/registrymodifications.xcu before each start: the office stays inside the document (no
// link updates, no linked content from elsewhere, no lock files that would name the profile),
// and writes the user's identity as the user's own LibreOffice would (the user data of the
// user's LibreOffice profile, where there is one). The office's own settings in that file stay.
#include <QByteArray>
#include <QString>

namespace office {

// The user's LibreOffice settings file (under XDG_CONFIG_HOME, else ~/.config).
QString usersOfficeSettingsFile();

// The settings file of a profile: existing (what the office wrote there last, may be empty),
// with every setting of ours in place, the user data taken from usersSettings (the user's own
// LibreOffice settings file; empty: no user data).
QByteArray profileSettings(const QByteArray& existing, const QByteArray& usersSettings);

// Writes the settings file of the profile folder, with the user data of the user's own
// LibreOffice profile. Throws Failure when it cannot be written.
void seedProfileSettings(const QString& profile);

} // namespace office
