/*
 * Checks UTF-8 and renders file names and values as single-line text. sequenceAt decodes one
 * strict UTF-8 sequence or reports none; isValidUtf8 and the byte overload of shownName both step
 * through bytes with it. shownName groups the output into plain and escaped runs, and quotes them
 * shell-style only if something had to be escaped. oneLine and jsonString escape a QString
 * character by character. isControl is the one test, shared by all of them, for characters that
 * must not appear raw.
 */
#include "batch/Names.h"

#include <QStringList>

namespace batch {

namespace {

// The length of the valid UTF-8 sequence at i, or 0 when the bytes there are not one.
int sequenceAt(const QByteArray& bytes, qsizetype i, char32_t* codePoint)
{
    // The cast makes bytes above 0x7f compare as 0x80 to 0xff rather than as negative values.
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    int length;
    char32_t value;
    // Leads 0x80 to 0xc1 and 0xf5 to 0xff fall to the final else: continuation bytes, leads that
    // can only start overlong two-byte forms, and leads past the last code point.
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        value = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the bytes is invalid.
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((at(i + k) & 0xc0) != 0x80)
            return 0;
        // For e2 82 ac: the value starts at 0x2, becomes 0x82, then 0x20ac.
        value = (value << 6) | (at(i + k) & 0x3f);
    }
    // Overlong forms, surrogates and values past the last code point are not UTF-8.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // smallest is indexed by length; e0 80 80 decodes to 0, below 0x800, so it is rejected as
    // overlong.
    if (value < smallest[length] || (value >= 0xd800 && value <= 0xdfff) || value > 0x10ffff)
        return 0;
    *codePoint = value;
    return length;
}

// Control characters, and the characters that turn or end text without being seen (the
// direction marks, embeddings, overrides and isolates, the line and paragraph separators): shown
// raw, a name with a right-to-left override reads as another name.
bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x2028 && c <= 0x202e)
        || (c >= 0x2066 && c <= 0x2069);
}

QString escapeByte(unsigned char byte)
{
    switch (byte) {
    case '\a': return QStringLiteral("\\a");
    case '\b': return QStringLiteral("\\b");
    case '\t': return QStringLiteral("\\t");
    case '\n': return QStringLiteral("\\n");
    case '\v': return QStringLiteral("\\v");
    case '\f': return QStringLiteral("\\f");
    case '\r': return QStringLiteral("\\r");
    }
    // Any other byte becomes a three-digit octal escape, so 0xff gives \377 and 0x1b gives \033.
    return QStringLiteral("\\%1").arg(uint(byte), 3, 8, QLatin1Char('0'));
}

} // namespace

bool isValidUtf8(const QByteArray& bytes)
{
    char32_t c;
    for (qsizetype i = 0; i < bytes.size();) {
        const int n = sequenceAt(bytes, i, &c);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

QString shownName(const QByteArray& bytes)
{
    // Runs of plain text and runs of escapes, in order.
    struct Run {
        bool escaped;
        QString text;
    };
    QList<Run> runs;
    bool quoting = false;
    const auto add = [&](bool escaped, const QString& text) {
        if (runs.isEmpty() || runs.last().escaped != escaped)
            runs.append({escaped, QString()});
        runs.last().text += text;
    };
    char32_t c;
    for (qsizetype i = 0; i < bytes.size();) {
        const int n = sequenceAt(bytes, i, &c);
        // An invalid byte is escaped on its own and scanning resumes at the next byte; a valid
        // control character has each of its bytes escaped, so U+202E becomes \342\200\256.
        if (n == 0 || isControl(c)) {
            quoting = true;
            for (int k = 0; k < std::max(n, 1); ++k)
                add(true, escapeByte(static_cast<unsigned char>(bytes[i + k])));
            i += std::max(n, 1);
        } else {
            add(false, QString::fromUtf8(bytes.constData() + i, n));
            i += n;
        }
    }
    if (!quoting)
        return QString::fromUtf8(bytes);
    // As ls does, a name that starts with an escape starts with an empty quoted part.
    QString shown = runs.first().escaped ? QStringLiteral("''") : QString();
    // Escaped runs go inside $'...' and plain runs inside '...', with each ' written as '\'';
    // "a\nb" becomes 'a'$'\n''b'.
    for (const Run& run : std::as_const(runs)) {
        if (run.escaped)
            shown += QStringLiteral("$'") + run.text + QLatin1Char('\'');
        else
            shown += QLatin1Char('\'') + QString(run.text).replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
    }
    return shown;
}

QString shownName(const QString& name)
{
    // Checking single UTF-16 units is enough, since every range that isControl tests lies in the
    // Basic Multilingual Plane.
    for (const QChar ch : name)
        if (isControl(ch.unicode()))
            return shownName(name.toUtf8());
    return name;
}

QString oneLine(const QString& value)
{
    QString line;
    line.reserve(value.size());
    for (const QChar ch : value) {
        const char16_t c = ch.unicode();
        if (c == '\n')
            line += QLatin1String("\\n");
        else if (c == '\r')
            line += QLatin1String("\\r");
        else if (c == '\t')
            line += QLatin1String("\\t");
        else if (isControl(c) && c < 0x100)
            line += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if (isControl(c))
            line += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            line += ch;
    }
    return line;
}

QString jsonString(const QString& value)
{
    QString text;
    text.reserve(value.size() + 2);
    text += QLatin1Char('"');
    for (const QChar ch : value) {
        const char16_t c = ch.unicode();
        switch (c) {
        case '"': text += QLatin1String("\\\""); break;
        case '\\': text += QLatin1String("\\\\"); break;
        case '\n': text += QLatin1String("\\n"); break;
        case '\r': text += QLatin1String("\\r"); break;
        case '\t': text += QLatin1String("\\t"); break;
        default:
            // JSON requires escaping below 0x20; above 0x7f only isControl's marks and C1 controls
            // are escaped, and DEL and every other character pass raw.
            if (c < 0x20 || (c >= 0x80 && isControl(c)))
                text += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
            else
                text += ch;
        }
    }
    text += QLatin1Char('"');
    return text;
}

} // namespace batch
