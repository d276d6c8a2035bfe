#pragma once
// Keyword texts and the lists LibreOffice makes of them, measured through the office (its own
// comma rule, which the properties dialog uses, reached through its RTF import). The same table
// checks keywordsFromText without an office.
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

inline std::vector<std::pair<QString, QStringList>> keywordCases()
{
    // (QString::fromUtf16 would drop a leading U+FEFF.)
    const auto u = [](const char16_t* text) { return QStringView(text).toString(); };
    return {
        {u(u" a , b "), {u(u"a"), u(u"b")}},
        {u(u"a,,b"), {u(u"a"), u(u"b")}},
        {u(u","), {}},
        {u(u"a\tb,\t c\t"), {u(u"a\tb"), u(u"c")}},
        {u(u"\u00a0a\u00a0,b"), {u(u"\u00a0a\u00a0"), u(u"b")}},
        {u(u"\u3000x\u3000,y"), {u(u"\u3000x\u3000"), u(u"y")}},
        {u(u"\u0085p\u0085,q"), {u(u"\u0085p\u0085"), u(u"q")}},
        {u(u"\u2002r\u2002,s\u200b"), {u(u"r"), u(u"s")}},
        {u(u"\u2028t\u2029,u"), {u(u"t"), u(u"u")}},
        {u(u"\u2060z\u2060,\ufeffy"), {u(u"\u2060z\u2060"), u(u"\ufeffy")}},
        {u(u"caf\u00e9, na\u00efve ,\U0001f600"), {u(u"caf\u00e9"), u(u"na\u00efve"), u(u"\U0001f600")}},
    };
}

// The text as RTF writes it: every character but printable ASCII as \uN?.
inline QByteArray rtfText(const QString& text)
{
    QByteArray out;
    for (const QChar c : text) {
        const char16_t v = c.unicode();
        if (v >= 0x20 && v < 0x7f && v != '\\' && v != '{' && v != '}')
            out += char(v);
        else
            out += "\\u" + QByteArray::number(qint16(v)) + '?';
    }
    return out;
}
