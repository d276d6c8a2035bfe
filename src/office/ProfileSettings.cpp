#include "office/ProfileSettings.h"
#include "office/PlainWords.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace office {

namespace {

struct Setting {
    const char* group;
    const char* name;
    const char* type;
    const char* value;
};

// What keeps the office inside the document it loads and stores.
constexpr Setting Isolation[] = {
    // Lock files beside documents would name the profile, and with it our start name; the
    // program takes its own locks where it needs them.
    {"/org.openoffice.Office.Common/Misc", "UseLocking", "xs:boolean", "false"},
    {"/org.openoffice.Office.Common/Misc", "UseDocumentOOoLockFile", "xs:boolean", "false"},
    // Linked images and other content that a document names elsewhere are not fetched.
    {"/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "xs:boolean", "true"},
    {"/org.openoffice.Office.Common/Security/Scripting", "DisableMacrosExecution", "xs:boolean", "true"},
    // Links (sections, DDE, OLE, external data) are never updated: Writer's 0 and Calc's 1 mean never.
    {"/org.openoffice.Office.Writer/Content/Update", "Link", "xs:int", "0"},
    {"/org.openoffice.Office.Calc/Content/Update", "Link", "xs:int", "1"},
};

const QString UserData = QStringLiteral("/org.openoffice.UserProfile/Data");
const QString Product = QStringLiteral("/org.openoffice.Setup/Product");
const QString LastVersion = QStringLiteral("ooSetupLastVersion");
const QString Scripting = QStringLiteral("/org.openoffice.Office.Common/Security/Scripting");

// The user data that a document may carry: name, initials, organisation, address, contact.
// Keys and groups stay the user's own.
const QSet<QString>& identityFields()
{
    static const QSet<QString> fields{
        QStringLiteral("givenname"), QStringLiteral("sn"), QStringLiteral("initials"), QStringLiteral("o"),
        QStringLiteral("title"), QStringLiteral("position"), QStringLiteral("street"), QStringLiteral("apartment"),
        QStringLiteral("postalcode"), QStringLiteral("l"), QStringLiteral("st"), QStringLiteral("c"),
        QStringLiteral("homephone"), QStringLiteral("telephonenumber"), QStringLiteral("facsimiletelephonenumber"),
        QStringLiteral("mail"), QStringLiteral("fathersname")};
    return fields;
}

// Whether the user's own LibreOffice settings decide this one.
bool fromUser(const QString& group, const QString& name)
{
    return (group == UserData && identityFields().contains(name))
        || (group == Scripting && name == QLatin1String("RemovePersonalInfoOnSaving"));
}

bool ours(const QString& group, const QString& name)
{
    if (group == Product && name == LastVersion)
        return true;
    for (const Setting& s : Isolation)
        if (group == QLatin1String(s.group) && name == QLatin1String(s.name))
            return true;
    return fromUser(group, name);
}

const QString Registry = QStringLiteral("http://openoffice.org/2001/registry");

// Each top-level item of a settings file, with the group and name of the settings it holds.
struct Item {
    QString text;              // as it stands in the file
    QList<QPair<QString, QString>> settings; // group, name
};

// The items of a settings file; nullopt when it is no settings file.
std::optional<std::vector<Item>> itemsOf(const QByteArray& file)
{
    const QString text = QString::fromUtf8(file);
    QXmlStreamReader xml(text);
    std::vector<Item> items;
    QString group;
    QStringList nodes;
    qint64 itemStart = -1;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            const QXmlStreamAttributes attributes = xml.attributes();
            if (name == QLatin1String("item") && itemStart < 0) {
                // The tag ends here; its "<" is the last one before (an attribute holds none).
                itemStart = text.lastIndexOf(QLatin1Char('<'), xml.characterOffset() - 1);
                group = attributes.value(Registry, QStringLiteral("path")).toString();
                nodes.clear();
                items.push_back({});
            } else if (itemStart >= 0 && name == QLatin1String("node")) {
                nodes << attributes.value(Registry, QStringLiteral("name")).toString();
            } else if (itemStart >= 0 && name == QLatin1String("prop")) {
                const QString path = nodes.isEmpty() ? group : group + QLatin1Char('/') + nodes.join(QLatin1Char('/'));
                items.back().settings.append({path, attributes.value(Registry, QStringLiteral("name")).toString()});
            }
        } else if (token == QXmlStreamReader::EndElement && itemStart >= 0) {
            if (xml.name() == QLatin1String("node") && !nodes.isEmpty()) {
                nodes.removeLast();
            } else if (xml.name() == QLatin1String("item")) {
                items.back().text = text.mid(itemStart, xml.characterOffset() - itemStart);
                itemStart = -1;
            }
        }
    }
    if (xml.hasError())
        return std::nullopt;
    return items;
}

// The values of the user's settings that decide ours: group and name to the value's text.
std::map<QPair<QString, QString>, QString> usersValues(const QByteArray& file)
{
    std::map<QPair<QString, QString>, QString> values;
    QXmlStreamReader xml(file);
    QString group;
    QStringList nodes;
    QString prop;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            if (xml.isEndElement() && xml.name() == QLatin1String("node") && !nodes.isEmpty())
                nodes.removeLast();
            continue;
        }
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == QLatin1String("item")) {
            group = attributes.value(Registry, QStringLiteral("path")).toString();
            nodes.clear();
        } else if (xml.name() == QLatin1String("node")) {
            nodes << attributes.value(Registry, QStringLiteral("name")).toString();
        } else if (xml.name() == QLatin1String("prop")) {
            prop = attributes.value(Registry, QStringLiteral("name")).toString();
        } else if (xml.name() == QLatin1String("value")) {
            const QString path = nodes.isEmpty() ? group : group + QLatin1Char('/') + nodes.join(QLatin1Char('/'));
            const QString value = xml.readElementText(QXmlStreamReader::SkipChildElements);
            if (fromUser(path, prop))
                values[{path, prop}] = value;
        }
    }
    // A file cut short or malformed gives nothing: half of a name would be a wrong name.
    if (xml.hasError())
        return {};
    return values;
}

QString item(const QString& group, const QString& name, const QString& type, const QString& value)
{
    return QStringLiteral("<item oor:path=\"%1\"><prop oor:name=\"%2\" oor:op=\"fuse\"%3><value>%4</value></prop></item>")
        .arg(group.toHtmlEscaped(), name.toHtmlEscaped(),
             type.isEmpty() ? QString() : QStringLiteral(" oor:type=\"%1\"").arg(type), value.toHtmlEscaped());
}

// The contents of a file of this user (a link followed only where asked); empty when there is none.
QByteArray readOwnFile(const QString& path, qint64 limit, bool followLink)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return {};
    QByteArray data;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_size <= limit) {
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly))
            data = file.readAll();
    }
    ::close(fd);
    return data;
}

// The settings files of LibreOffice are far below this.
constexpr qint64 SettingsLimit = 16 << 20;

} // namespace

QString usersOfficeSettingsFile()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/libreoffice/4/user/registrymodifications.xcu");
}

QString installedOfficeVersion(const QString& programFolder)
{
    // The office's version is this setting of its main settings file, in one place there.
    QFile file(programFolder + QStringLiteral("/../share/registry/main.xcd"));
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 << 20)
        return {};
    const QByteArray text = file.readAll();
    static const QByteArray prop = QByteArrayLiteral("<prop oor:name=\"ooSetupVersion\">");
    const qsizetype at = text.indexOf(prop);
    if (at < 0 || text.indexOf(prop, at + 1) >= 0)
        return {};
    static const QRegularExpression value(QStringLiteral("^\\s*<value>([0-9]{1,4}\\.[0-9]{1,4})</value>"));
    const QRegularExpressionMatch m = value.match(QString::fromLatin1(text.mid(at + prop.size(), 64)));
    return m.hasMatch() ? m.captured(1) : QString();
}

QByteArray profileSettings(const QByteArray& existing, const QByteArray& usersSettings, const QString& officeVersion)
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                                 "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                                 "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n");
    // The office's own settings stay; ours and the user data are written anew.
    if (const auto items = itemsOf(existing)) {
        for (const Item& i : *items) {
            bool keep = !i.text.isEmpty();
            for (const auto& [group, name] : i.settings)
                keep = keep && !ours(group, name);
            if (keep)
                out += i.text + QLatin1Char('\n');
        }
    }
    for (const Setting& s : Isolation)
        out += item(QLatin1String(s.group), QLatin1String(s.name), QLatin1String(s.type), QLatin1String(s.value))
            + QLatin1Char('\n');
    if (!officeVersion.isEmpty())
        out += item(Product, LastVersion, QStringLiteral("xs:string"), officeVersion) + QLatin1Char('\n');
    for (const auto& [key, value] : usersValues(usersSettings)) {
        const bool flag = key.second == QLatin1String("RemovePersonalInfoOnSaving");
        out += item(key.first, key.second, flag ? QStringLiteral("xs:boolean") : QStringLiteral("xs:string"), value)
            + QLatin1Char('\n');
    }
    out += QStringLiteral("</oor:items>\n");
    return out.toUtf8();
}

void seedProfileSettings(const QString& profile, const QString& officeVersion)
{
    const QString user = profile + QStringLiteral("/user");
    if (::mkdir(QFile::encodeName(user).constData(), 0700) != 0 && errno != EEXIST)
        throw failureOf(QStringLiteral("The office's profile cannot be prepared"), reasonOfErrno(errno),
                        QStringLiteral("%1: %2").arg(user, QString::fromLocal8Bit(std::strerror(errno))), true);
    const QString path = user + QStringLiteral("/registrymodifications.xcu");
    const QByteArray settings =
        profileSettings(readOwnFile(path, SettingsLimit, false), readOwnFile(usersOfficeSettingsFile(), SettingsLimit, true),
                        officeVersion);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(settings) != settings.size()
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !file.commit())
        throw failureOf(QStringLiteral("The office's profile cannot be prepared"), Reason::Other,
                        QStringLiteral("%1: %2").arg(path, file.errorString()), true);
}

} // namespace office
