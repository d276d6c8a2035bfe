#include "package/Formats.h"

#include <QFile>

#include <cstring>

namespace package {

namespace {

struct Extension {
    const char* name;
    Family family;
    const char* document; // the document type's extension of a template; nullptr otherwise
    const char* odfType = nullptr; // ODF: the media type's last part ("text", "text-template")
};

// .otf (formula templates) is left out: the name belongs to fonts.
constexpr Extension Extensions[] = {
    {"odt", Family::Odf, nullptr, "text"},     {"ott", Family::Odf, "odt", "text-template"},
    {"odm", Family::Odf, nullptr, "text-master"}, {"otm", Family::Odf, "odm", "text-master-template"},
    {"ods", Family::Odf, nullptr, "spreadsheet"}, {"ots", Family::Odf, "ods", "spreadsheet-template"},
    {"odp", Family::Odf, nullptr, "presentation"}, {"otp", Family::Odf, "odp", "presentation-template"},
    {"odg", Family::Odf, nullptr, "graphics"}, {"otg", Family::Odf, "odg", "graphics-template"},
    {"odf", Family::Odf, nullptr, "formula"},  {"odc", Family::Odf, nullptr, "chart"},
    {"otc", Family::Odf, "odc", "chart-template"}, {"fodt", Family::FlatOdf, nullptr, "text"},
    {"fods", Family::FlatOdf, nullptr, "spreadsheet"}, {"fodp", Family::FlatOdf, nullptr, "presentation"},
    {"fodg", Family::FlatOdf, nullptr, "graphics"}, {"docx", Family::Ooxml, nullptr},
    {"docm", Family::Ooxml, nullptr},  {"dotx", Family::Ooxml, nullptr}, {"dotm", Family::Ooxml, nullptr},
    {"xlsx", Family::Ooxml, nullptr},  {"xlsm", Family::Ooxml, nullptr}, {"pptx", Family::Ooxml, nullptr},
    {"pptm", Family::Ooxml, nullptr},
    // The rest of the Office Open XML family: templates, shows, add-ins and the binary workbook,
    // whose core properties part is the same XML.
    {"xltx", Family::Ooxml, nullptr},  {"xltm", Family::Ooxml, nullptr}, {"xlsb", Family::Ooxml, nullptr},
    {"xlam", Family::Ooxml, nullptr},  {"potx", Family::Ooxml, nullptr}, {"potm", Family::Ooxml, nullptr},
    {"ppsx", Family::Ooxml, nullptr},  {"ppsm", Family::Ooxml, nullptr}, {"ppam", Family::Ooxml, nullptr},
    {"sldx", Family::Ooxml, nullptr},  {"sldm", Family::Ooxml, nullptr},
    {"doc", Family::Compound, nullptr}, {"dot", Family::Compound, nullptr},
    {"xls", Family::Compound, nullptr}, {"xlt", Family::Compound, nullptr}, {"ppt", Family::Compound, nullptr},
    {"pot", Family::Compound, nullptr}, {"pps", Family::Compound, nullptr},
    // RTF is told by its content as well (Package.cpp, familyOfFile).
    {"rtf", Family::Rtf, nullptr},
};

const Extension* find(QStringView extension)
{
    if (extension.startsWith(QLatin1Char('.')))
        extension = extension.mid(1);
    // Every name is two to four ASCII letters: anything else is none of them, and the rest is
    // compared in lower case as bytes (each run asks this for every document, several times).
    char key[5] = {};
    if (extension.size() < 2 || extension.size() > 4)
        return nullptr;
    for (qsizetype i = 0; i < extension.size(); ++i) {
        const char16_t c = extension[i].unicode();
        if (c >= u'A' && c <= u'Z')
            key[i] = char(c - u'A' + 'a');
        else if (c >= u'a' && c <= u'z')
            key[i] = char(c);
        else
            return nullptr;
    }
    for (const Extension& e : Extensions)
        if (std::strcmp(key, e.name) == 0)
            return &e;
    return nullptr;
}

const QString OdfPrefix = QStringLiteral("application/vnd.oasis.opendocument.");
const QLatin1StringView TemplateSuffix("-template");
const char* const OdfTypes[] = {"text", "text-master", "spreadsheet", "presentation", "graphics", "formula", "chart"};

} // namespace

QString suffixOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? path.mid(dot + 1) : QString();
}

Family familyOfExtension(QString extension)
{
    const Extension* e = find(extension);
    return e ? e->family : Family::None;
}

Family familyOfPath(const QString& path) { return familyOfExtension(suffixOf(path)); }

Family familyOfFile(const QString& path)
{
    if (const Family family = familyOfPath(path); family != Family::None)
        return family;
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && looksLikeRtf(f.read(5)) ? Family::Rtf : Family::None;
}

bool looksLikeRtf(QByteArrayView head) { return head.startsWith("{\\rtf"); }

QString documentExtension(const QString& extension)
{
    const Extension* e = find(extension);
    if (!e || !e->document)
        return extension;
    // The case of the name is kept: NAME.OTT gives NAME.ODT.
    const bool upper = !extension.isEmpty() && extension.back().isUpper();
    const QString document = QLatin1String(e->document);
    return upper ? document.toUpper() : document;
}

bool extensionFits(const QString& extension, Family family, const QString& mediaType)
{
    // RTF is told by its content and keeps whatever name it has (Word saves RTF as .doc).
    if (family == Family::Rtf)
        return true;
    const Extension* e = find(extension);
    if (!e || e->family != family)
        return false;
    if (!e->odfType || !mediaType.startsWith(OdfPrefix))
        return true;
    return QStringView(mediaType).mid(OdfPrefix.size()) == QLatin1String(e->odfType);
}

bool isOdfMediaType(const QString& mediaType)
{
    if (!mediaType.startsWith(OdfPrefix))
        return false;
    QStringView type = QStringView(mediaType).mid(OdfPrefix.size());
    if (type.endsWith(TemplateSuffix))
        type.chop(TemplateSuffix.size());
    for (const char* t : OdfTypes)
        if (type == QLatin1String(t))
            return true;
    return false;
}

bool isOdfTemplate(const QString& mediaType) { return isOdfMediaType(mediaType) && mediaType.endsWith(TemplateSuffix); }

QString documentMediaType(const QString& mediaType)
{
    return isOdfTemplate(mediaType) ? mediaType.chopped(TemplateSuffix.size()) : mediaType;
}

} // namespace package
