/*
 * Reads, rewrites and makes the summary property set stream in which a compound file keeps its
 * title, subject, keywords and comments. parse checks the stream's header and its single section
 * strictly, refusing any layout that two readers could take differently. It then works out where
 * each property's bytes end, reads the code page, and decodes the four texts with it. read turns
 * that section into properties; rewrite replaces or adds only the changed texts and keeps every
 * other property's bytes; make builds a whole new stream from the changes alone. Text is converted
 * through the C library's iconv, and a value is written only when it reads back as the same text.
 */
#include "package/PropertySet.h"
#include "package/CompoundFile.h"
#include "shell/Keywords.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <map>
#include <optional>
#include <vector>

namespace package::propertyset {

namespace {

using compound::u16;
using compound::u32;

// Variant types and property ids as the set numbers them. Only these three types and five ids are
// read or written here.
constexpr quint16 VtI2 = 2, VtLpstr = 0x1E, VtLpwstr = 0x1F;
constexpr quint32 CodePageId = 1, TitleId = 2, SubjectId = 3, KeywordsId = 5, CommentsId = 6;
constexpr int Utf16 = 1200, Utf8 = 65001, Western = 1252;
// F29F85E0-4FF9-1068-AB91-08002B27B3D9, as it lies in the stream.
const QByteArray SummaryFormat = QByteArray::fromHex("e0859ff2f94f6810ab9108002b27b3d9");
// The header holds byte order, version, system, class and set count (28 bytes), then the one set's
// format (16) and its section's offset (4). That makes 48 bytes, which is also where make puts its
// section.
constexpr qsizetype HeaderSize = 48;

// Least significant byte first: 0x00020006 goes out as 06 00 02 00.
void append32(QByteArray& d, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        d.append(char((v >> (8 * i)) & 0xFF));
}

// Every layout or value that parse will not read throws MalformedMeta, so a damaged set stops the
// change instead of being rewritten.
[[noreturn]] void malformed(const QString& why)
{
    throw Error(Refusal::MalformedMeta,
                QStringLiteral("The document's summary properties are malformed: %1 (programs could read them differently).").arg(why));
}

QString propertyName(quint32 id)
{
    switch (id) {
    case TitleId:
        return QStringLiteral("title");
    case SubjectId:
        return QStringLiteral("subject");
    case KeywordsId:
        return QStringLiteral("keyword list");
    default:
        return QStringLiteral("comment");
    }
}

QString codePageName(int codePage)
{
    // -1 means the set has no code page property. For example, 1252 reads Windows-1252 and 65001
    // reads code page 65001.
    if (codePage < 0)
        return QStringLiteral("none");
    if (codePage >= 1250 && codePage <= 1258)
        return QStringLiteral("Windows-%1").arg(codePage);
    return QStringLiteral("code page %1").arg(codePage);
}

// The converter's name of a Windows code page; empty for one the C library does not know.
QByteArray iconvName(int codePage)
{
    // For example, 28593 becomes ISO-8859-3 and 1252 becomes CP1252. A name the converter does not
    // know makes iconv_open fail in convert, and the value is then refused.
    if (codePage == 10000)
        return "MACINTOSH";
    if (codePage == 20127)
        return "ASCII";
    if (codePage >= 28591 && codePage <= 28599)
        return "ISO-8859-" + QByteArray::number(codePage - 28590);
    return "CP" + QByteArray::number(codePage);
}

// One conversion through the C library, whole or not at all (no replacement characters).
std::optional<QByteArray> convert(const QByteArray& to, const QByteArray& from, const QByteArray& in)
{
    const iconv_t cd = iconv_open(to.constData(), from.constData());
    if (cd == iconv_t(-1))
        return std::nullopt;
    // There is room for four output bytes per input byte, plus 16. Output that does not fit makes
    // iconv fail, and the conversion is then refused.
    QByteArray out(in.size() * 4 + 16, Qt::Uninitialized);
    char* src = const_cast<char*>(in.constData());
    size_t srcLeft = size_t(in.size());
    char* dst = out.data();
    size_t dstLeft = size_t(out.size());
    size_t done = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // The second call, with no input, writes whatever returns a stateful encoding to its initial
    // shift state.
    if (done != size_t(-1))
        done = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    iconv_close(cd);
    // A conversion that is not reversible counts as one that failed.
    if (done == size_t(-1) || done > 0 || srcLeft != 0)
        return std::nullopt;
    // Only the written bytes are kept: the buffer's size less what iconv left unused.
    out.truncate(out.size() - qsizetype(dstLeft));
    return out;
}

// Code pages whose first 128 characters are ASCII's (EBCDIC's are not).
bool asciiBased(int codePage)
{
    // -1 counts as ASCII-based, since without a named code page only ASCII is read. 1200, UTF-16,
    // does not count.
    return codePage < 0 || codePage == Utf8 || (codePage >= 1250 && codePage <= 1258) || codePage == 874 ||
           codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 10000 ||
           codePage == 20127 || (codePage >= 28591 && codePage <= 28599);
}

bool ascii(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

// The text of bytes in the code page (-1: the set names none, so only ASCII is certain).
std::optional<QString> decode(int codePage, const QByteArray& bytes)
{
    // Pure ASCII means the same characters in any such page, so it is taken without a converter;
    // Latin-1 maps those bytes alike.
    if (asciiBased(codePage) && ascii(bytes))
        return QString::fromLatin1(bytes);
    // UTF-8 is decoded strictly: an invalid sequence makes the text unreadable rather than
    // replaced.
    if (codePage == Utf8) {
        QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = d(bytes);
        return d.hasError() ? std::nullopt : std::optional<QString>(text);
    }
    if (codePage < 0)
        return std::nullopt;
    const std::optional<QByteArray> utf8 = convert("UTF-8", iconvName(codePage), bytes);
    return utf8 ? std::optional<QString>(QString::fromUtf8(*utf8)) : std::nullopt;
}

std::optional<QByteArray> encode(int codePage, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // ASCII text is written as it is in any ASCII-based page, including a set with no code page.
    if (asciiBased(codePage) && ascii(utf8))
        return utf8;
    if (codePage == Utf8)
        return utf8;
    if (codePage < 0)
        return std::nullopt;
    std::optional<QByteArray> bytes = convert(iconvName(codePage), "UTF-8", utf8);
    // Only bytes that read back as the same text: some code pages map several characters to one.
    if (bytes && decode(codePage, *bytes) != text)
        return std::nullopt;
    return bytes;
}

struct Property {
    // end is not stored in the set. parse works it out as the next greater offset in the section,
    // or the section's size for the last value.
    quint32 id, offset, end; // end: where the next property (or the section) begins
};

struct Section {
    qsizetype at = 0; // where the section begins in the stream
    quint32 size = 0;
    std::vector<Property> properties; // in the order of the section's list
    // This stays -1 until a code page property is read. parse reads it as an unsigned 16-bit
    // value, so a code page that was read is never negative.
    int codePage = -1;
    std::map<quint32, QString> texts; // the four, as read
};

// A text property's value: VT_LPSTR in the set's code page (UTF-16 for 1200) or VT_LPWSTR. The
// text ends at its first zero, and only zeros may follow it up to its size: readers that stop
// at the first zero and readers that drop every zero must read the same.
QString textOf(const QByteArray& s, const Section& sec, const Property& p)
{
    const qsizetype at = sec.at + p.offset;
    const qsizetype room = qsizetype(p.end) - qsizetype(p.offset);
    const QString name = propertyName(p.id);
    // The first eight bytes are the value's type, padded to four, and its count.
    if (room < 8)
        malformed(QStringLiteral("its %1 has no room for its value").arg(name));
    const quint16 type = u16(s, at);
    const quint32 count = u32(s, at + 4);
    // An LPSTR under code page 1200 is UTF-16 too, but its count is in bytes, while an LPWSTR
    // counts characters: count 3 there means 6 bytes.
    const bool wide = type == VtLpwstr || (type == VtLpstr && sec.codePage == Utf16);
    if (type != VtLpstr && type != VtLpwstr)
        malformed(QStringLiteral("its %1 is not a text").arg(name));
    const quint64 bytes = type == VtLpwstr ? quint64(count) * 2 : count;
    // For example, an LPWSTR with count 5 needs 10 bytes after the 8, so a room of 16 is refused.
    // An odd byte count cannot be UTF-16.
    if (bytes > quint64(room - 8) || (wide && bytes % 2 != 0))
        malformed(QStringLiteral("its %1 is longer than its room").arg(name));
    const QByteArray raw = s.mid(at + 8, qsizetype(bytes));
    if (wide) {
        QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
        // A non-empty value with no zero is refused, and after the first zero every unit must be
        // zero. So Ab followed by two zeros reads Ab, while Ab, a zero, then c is refused.
        const qsizetype zero = text.indexOf(QChar(0));
        if (!raw.isEmpty() && zero < 0)
            malformed(QStringLiteral("its %1 does not end").arg(name));
        if (zero >= 0 && QStringView(text).mid(zero).count(QChar(0)) != text.size() - zero)
            malformed(QStringLiteral("its %1 holds text after its end").arg(name));
        text.truncate(zero < 0 ? 0 : zero);
        return text;
    }
    const qsizetype zero = raw.indexOf('\0');
    if (!raw.isEmpty() && zero < 0)
        malformed(QStringLiteral("its %1 does not end").arg(name));
    if (zero >= 0 && raw.count('\0') != raw.size() - zero)
        malformed(QStringLiteral("its %1 holds text after its end").arg(name));
    // Only the bytes before the zero are decoded, in the section's code page. A count of zero
    // gives an empty text.
    const std::optional<QString> text = decode(sec.codePage, raw.left(zero < 0 ? 0 : zero));
    if (!text)
        malformed(QStringLiteral("its %1 is no text in its code page (%2)").arg(name, codePageName(sec.codePage)));
    return *text;
}

Section parse(const QByteArray& s)
{
    if (s.size() < HeaderSize)
        malformed(QStringLiteral("it is shorter than its header"));
    // The first word must be the byte order mark FFFE, and the version must be 0 or 1.
    if (u16(s, 0) != 0xFFFE || u16(s, 2) > 1)
        malformed(QStringLiteral("its header names an unknown byte order or version"));
    if (u32(s, 24) != 1)
        malformed(QStringLiteral("it holds %1 property sets instead of one").arg(u32(s, 24)));
    if (s.mid(28, 16) != SummaryFormat)
        malformed(QStringLiteral("its set is not the summary set"));
    Section sec;
    const quint32 at = u32(s, 44);
    // The section must start past the header, on a four-byte boundary, with its size and count
    // inside the stream.
    if (at < HeaderSize || at % 4 != 0 || quint64(at) + 8 > quint64(s.size()))
        malformed(QStringLiteral("its section lies outside it"));
    sec.at = at;
    sec.size = u32(s, at);
    const quint32 count = u32(s, at + 4);
    // The list of id and offset pairs, eight bytes each after the section's own eight, must fit
    // inside the section.
    if (sec.size < 8 || quint64(at) + sec.size > quint64(s.size()) || quint64(count) * 8 + 8 > sec.size)
        malformed(QStringLiteral("its section is larger than the stream"));
    std::vector<quint32> offsets;
    std::map<quint32, quint32> ids, places; // id to offset, offset to id
    for (quint32 i = 0; i < count; ++i) {
        const quint32 id = u32(s, at + 8 + 8 * i), offset = u32(s, at + 12 + 8 * i);
        // Each value must start past the list, aligned to four, with at least its first four bytes
        // inside the section.
        if (offset < 8 + 8 * count || offset % 4 != 0 || quint64(offset) + 4 > sec.size)
            malformed(QStringLiteral("property %1 lies outside its section").arg(id));
        // Two entries for one id, or two ids at one offset, are refused, since readers could take
        // either one.
        if (!ids.emplace(id, offset).second)
            malformed(QStringLiteral("it holds property %1 twice").arg(id));
        if (const auto [place, added] = places.emplace(offset, id); !added)
            malformed(QStringLiteral("properties %1 and %2 share their bytes").arg(place->second).arg(id));
        sec.properties.push_back({id, offset, 0});
        offsets.push_back(offset);
    }
    // With the offsets sorted, each value ends where the next greater offset begins. For example,
    // offsets 24 and 40 in a 60-byte section give the spans 24 to 40 and 40 to 60.
    std::sort(offsets.begin(), offsets.end());
    for (Property& p : sec.properties) {
        const auto next = std::upper_bound(offsets.begin(), offsets.end(), p.offset);
        p.end = next == offsets.end() ? sec.size : *next;
    }
    // The code page is read in its own pass before any text, because textOf decodes with it and it
    // may stand anywhere in the list.
    for (const Property& p : sec.properties)
        if (p.id == CodePageId) {
            if (u16(s, at + p.offset) != VtI2 || p.end - p.offset < 8)
                malformed(QStringLiteral("its code page is not a number"));
            sec.codePage = u16(s, at + p.offset + 4);
        }
    for (const Property& p : sec.properties)
        if (p.id == TitleId || p.id == SubjectId || p.id == KeywordsId || p.id == CommentsId)
            sec.texts[p.id] = textOf(s, sec, p);
    return sec;
}

// A text value as it lies in the set, padded to four bytes. Throws Error(NotStored) for one
// the code page cannot hold.
QByteArray textValue(quint32 id, const QString& text, quint16 type, int codePage)
{
    QByteArray v;
    append32(v, type);
    QByteArray chars;
    quint32 count;
    // Under code page 1200 an LPSTR is written as UTF-16 as well, but counted in bytes. For
    // example, Ab gives 6 bytes of characters: count 6 as an LPSTR, or count 3 as an LPWSTR. With
    // type and count the value is 14 bytes, padded to 16.
    if (type == VtLpwstr || codePage == Utf16) {
        chars = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2) + QByteArray(2, '\0');
        count = type == VtLpwstr ? quint32(text.size() + 1) : quint32(chars.size());
    } else {
        // Any other text goes through encode, which refuses a value that does not read back the
        // same in the set's code page.
        const std::optional<QByteArray> bytes = encode(codePage, text);
        if (!bytes)
            throw Error(Refusal::NotStored,
                        codePage < 0 ? QStringLiteral("The %1 holds characters that the document's summary properties, which name "
                                                      "no code page, cannot store.").arg(propertyName(id))
                                     : QStringLiteral("The %1 holds characters that the document's code page (%2) cannot store.")
                                           .arg(propertyName(id), codePageName(codePage)));
        // The count includes the closing zero: Ab in 1252 is 3 bytes, which makes an 11-byte value
        // padded to 12.
        chars = *bytes + '\0';
        count = quint32(chars.size());
    }
    append32(v, count);
    v += chars;
    while (v.size() % 4 != 0)
        v.append('\0');
    return v;
}

// The new texts of the changes, by property.
std::map<quint32, QString> changedTexts(const Changes& c)
{
    std::map<quint32, QString> texts;
    if (c.title)
        texts[TitleId] = *c.title;
    if (c.subject)
        texts[SubjectId] = *c.subject;
    if (c.keywords) {
        // One text, which readers split at commas (LibreOffice trims each piece).
        for (const QString& k : *c.keywords)
            if (keywordsFromText(k) != QStringList{k})
                throw Error(Refusal::NotStored,
                            QStringLiteral("The keyword \"%1\" holds a comma; the document stores its keywords as one text, "
                                           "which would be read as several keywords.").arg(k.left(100)));
        texts[KeywordsId] = c.keywords->join(QStringLiteral(", "));
    }
    if (c.description)
        texts[CommentsId] = *c.description;
    return texts;
}

} // namespace

QString summaryStreamName() { return QStringLiteral("\u0005SummaryInformation"); }

Properties read(const QByteArray& stream)
{
    const Section sec = parse(stream);
    Properties p;
    // A property the set does not hold reads as empty.
    const auto text = [&](quint32 id) { return sec.texts.count(id) ? sec.texts.at(id) : QString(); };
    p.title = text(TitleId);
    p.subject = text(SubjectId);
    p.keywords = keywordsFromText(text(KeywordsId));
    p.description = text(CommentsId);
    return p;
}

QByteArray rewrite(const QByteArray& s, const Changes& changes)
{
    const Section sec = parse(s);
    std::map<quint32, QString> texts = changedTexts(changes);
    // The new values, each in the type it had (a new one as the set's own text type).
    std::map<quint32, QByteArray> values;
    // A property already in the set takes its new value in its own text type. This holds even when
    // the new text is empty, so the property is emptied rather than removed.
    for (const Property& p : sec.properties)
        if (texts.count(p.id))
            values[p.id] = textValue(p.id, texts[p.id], u16(s, sec.at + p.offset), sec.codePage);
    std::vector<quint32> added;
    // A property the set lacks is added only when its text is not empty, as an LPSTR in the set's
    // code page.
    for (const auto& [id, text] : texts)
        if (!values.count(id) && !text.isEmpty()) {
            values[id] = textValue(id, text, VtLpstr, sec.codePage);
            added.push_back(id);
        }
    // The values in the order they lie; each one that does not change keeps its bytes, up to
    // where the next begins.
    std::vector<Property> byPlace = sec.properties;
    std::sort(byPlace.begin(), byPlace.end(), [](const Property& a, const Property& b) { return a.offset < b.offset; });
    const quint32 count = quint32(sec.properties.size() + added.size());
    const quint32 listEnd = 8 + 8 * quint32(sec.properties.size());
    // Whatever lies between the list and the first value is kept as it is; with no properties,
    // everything after the list is kept.
    QByteArray body = s.mid(sec.at + listEnd, byPlace.empty() ? qsizetype(sec.size - listEnd) : qsizetype(byPlace.front().offset - listEnd));
    // Offsets count from the section's start, past the new, longer list. With two properties and
    // one added, values begin at 32 instead of 24.
    const qsizetype bodyStart = 8 + 8 * qsizetype(count);
    std::map<quint32, quint32> placed;
    for (const Property& p : byPlace) {
        placed[p.id] = quint32(bodyStart + body.size());
        // A changed value takes its new padded bytes. Any other value is copied up to where the
        // next one began, its padding included.
        body += values.count(p.id) ? values[p.id] : s.mid(sec.at + p.offset, qsizetype(p.end - p.offset));
    }
    // The old section may end unaligned, so padding here puts the added values on a four-byte
    // boundary.
    while (body.size() % 4 != 0)
        body.append('\0');
    for (const quint32 id : added) {
        placed[id] = quint32(bodyStart + body.size());
        body += values[id];
    }
    QByteArray section;
    append32(section, quint32(bodyStart + body.size()));
    append32(section, count);
    // The list keeps the set's own order, with the added properties after it in id order.
    for (const Property& p : sec.properties) {
        append32(section, p.id);
        append32(section, placed[p.id]);
    }
    for (const quint32 id : added) {
        append32(section, id);
        append32(section, placed[id]);
    }
    section += body;
    // The new section takes the old one's place. The header before it and any bytes after it are
    // kept, and the header's section offset still holds because the section does not move.
    return s.left(sec.at) + section + s.mid(sec.at + qsizetype(sec.size));
}

QByteArray make(const Changes& changes)
{
    // Code page 1252 is used when every text fits in it and reads back the same; otherwise the set
    // is written in UTF-8.
    const std::map<quint32, QString> texts = changedTexts(changes);
    bool western = true;
    for (const auto& [id, text] : texts)
        western = western && encode(Western, text).has_value();
    const int codePage = western ? Western : Utf8;
    QByteArray s;
    // This writes the byte order mark and version 0. After the system word come 16 zero bytes of
    // class, one set, the summary format, and the section offset 48, which is exactly the header's
    // size.
    append32(s, 0x0000FFFE);
    append32(s, 0x00020006); // the system that made it: Windows
    s += QByteArray(16, '\0');
    append32(s, 1);
    s += SummaryFormat;
    append32(s, HeaderSize);
    std::vector<std::pair<quint32, QByteArray>> properties;
    QByteArray page;
    // The code page always comes first, as VT_I2 padded to eight bytes. 65001 passes through
    // qint16 and back and keeps the same 16 bits.
    append32(page, VtI2);
    append32(page, quint16(qint16(codePage)));
    properties.push_back({CodePageId, page});
    // Empty texts are left out, so a change that sets only empty values writes just the code page:
    // a 24-byte section.
    for (const auto& [id, text] : texts)
        if (!text.isEmpty())
            properties.push_back({id, textValue(id, text, VtLpstr, codePage)});
    QByteArray list, body;
    const quint32 bodyStart = 8 + 8 * quint32(properties.size());
    for (const auto& [id, value] : properties) {
        append32(list, id);
        append32(list, bodyStart + quint32(body.size()));
        body += value;
    }
    append32(s, bodyStart + quint32(body.size()));
    append32(s, quint32(properties.size()));
    return s + list + body;
}

} // namespace package::propertyset
