#pragma once
// The per-user settings store: texts addressed by application, section and key, written the
// moment they change. Every value is a text; readers convert it themselves.
#include "shell/Product.h"

#include <QString>
#include <QVariant>

// A stored text, also when empty; the default converted to text when the key is absent
// (a Boolean gives "True"/"False", a number its decimal text). Throws Failure when the store
// cannot be read.
QString GetSetting(const QString& application, const QString& section, const QString& key,
                   const QVariant& defaultValue = QString());
// Stores value at once. Throws Failure when the store cannot be written.
void SaveSetting(const QString& application, const QString& section, const QString& key, const QString& value);

// The same under the tool's own application and section.
QString readSetting(const QString& key, const QVariant& defaultValue = QString());
void writeSetting(const QString& key, const QString& value);

// "True", "False" and numbers (non-zero is true); anything else throws Failure.
bool toBoolean(const QString& text);
// A number; the empty text and anything else not numeric throw Failure.
double toNumber(const QString& text);
QString booleanText(bool value);

// Keys of the store and their defaults where they have one.
namespace key {
inline const QString Text1 = QStringLiteral("Text1");
inline const QString Text2 = QStringLiteral("Text2");
inline const QString Text7 = QStringLiteral("Text7");
inline const QString Text8 = QStringLiteral("Text8");
inline const QString Text13 = QStringLiteral("Text13");
inline const QString Option1 = QStringLiteral("Option1");
inline const QString Option2 = QStringLiteral("Option2");
inline const QString Option3 = QStringLiteral("Option3");
inline const QString Option4 = QStringLiteral("Option4");
inline const QString Option5 = QStringLiteral("Option5");
inline const QString Option14 = QStringLiteral("Option14");
inline const QString Option15 = QStringLiteral("Option15");
inline const QString Option16 = QStringLiteral("Option16");
inline const QString Option17 = QStringLiteral("Option17");
inline const QString LastFolderDot = QStringLiteral("LastFolderDot");
inline const QString Extension = QStringLiteral("Extension");
inline const QString LastFolder = QStringLiteral("LastFolder");
inline const QString Snapshot = QStringLiteral("Snapshot");
} // namespace key

// Default of an option key: 1 for the "Do not change" options, 0 for the others.
int optionDefault(const QString& optionKey);
inline const QString DefaultExtension = QStringLiteral("odt");
