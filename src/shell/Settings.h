#pragma once
// The per-user settings store: texts addressed by application, section and key, written the
// moment they change. Every value is a text; readers convert it themselves.
#include "shell/Product.h"

#include <QString>
#include <QVariant>

// A stored text, also when empty; the default converted to text when the key is absent
// (a Boolean gives "True"/"False", a number its decimal text). Throws Failure when the store
// cannot be read. The store is addressed by organisation, application and key.
QString GetSetting(const QString& organisation, const QString& application, const QString& key,
                   const QVariant& defaultValue = QString());
// Stores value at once. Throws Failure when the store cannot be written.
void SaveSetting(const QString& organisation, const QString& application, const QString& key, const QString& value);

// A key of the tool's own store: its stored name, and what reading it gives when it is absent.
struct Setting {
    QString name;
    QString defaultText;
    // A default worked out when the key is read (it may throw Failure); replaces defaultText.
    QString (*computedDefault)() = nullptr;
};

// The desktop folder followed by "/"; the home folder when there is no desktop folder. Throws
// Failure when neither is known.
QString GetDesktopFolder();

// Every key of the store, once. The options page names its controls after their keys.
namespace key {
inline const Setting Text1{QStringLiteral("Text1"), {}};
inline const Setting Text2{QStringLiteral("Text2"), {}};
inline const Setting Text7{QStringLiteral("Text7"), {}};
inline const Setting Text8{QStringLiteral("Text8"), {}};
inline const Setting Text13{QStringLiteral("Text13"), {}, &GetDesktopFolder};
// The "Do not change" options are selected until something else is stored.
inline const Setting Option1{QStringLiteral("Option1"), QStringLiteral("0")};
inline const Setting Option2{QStringLiteral("Option2"), QStringLiteral("1")};
inline const Setting Option3{QStringLiteral("Option3"), QStringLiteral("0")};
inline const Setting Option4{QStringLiteral("Option4"), QStringLiteral("0")};
inline const Setting Option5{QStringLiteral("Option5"), QStringLiteral("1")};
inline const Setting Option14{QStringLiteral("Option14"), QStringLiteral("1")};
inline const Setting Option15{QStringLiteral("Option15"), QStringLiteral("0")};
inline const Setting Option16{QStringLiteral("Option16"), QStringLiteral("1")};
inline const Setting Option17{QStringLiteral("Option17"), QStringLiteral("0")};
// The options page's route: "False" goes through the office, "True" keeps each document as it is.
inline const Setting KeepDocuments{QStringLiteral("KeepDocuments"), QStringLiteral("0")};
inline const Setting LastFolderDot{QStringLiteral("LastFolderDot"), {}};
inline const Setting Extension{QStringLiteral("Extension"), QStringLiteral("odt")};
inline const Setting LastFolder{QStringLiteral("LastFolder"), {}};
inline const Setting Snapshot{QStringLiteral("Snapshot"), {}};

// The key stored under name; throws Failure for a name that is no key.
const Setting& named(const QString& name);
} // namespace key

// A key of the tool's store, or its default when absent.
QString readSetting(const Setting& key);
// The same with another default, e.g. to tell an absent key from a stored one.
QString readSetting(const Setting& key, const QVariant& defaultValue);
void writeSetting(const Setting& key, const QString& value);

// "True", "False" and numbers (non-zero is true); anything else throws Failure.
bool toBoolean(const QString& text);
QString booleanText(bool value);
