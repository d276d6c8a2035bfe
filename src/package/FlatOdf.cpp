#include "package/FlatOdf.h"
#include "package/Formats.h"
#include "package/MetaXml.h"
#include "package/XmlCopy.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <utility>
#include <vector>

namespace package::flat {

namespace {

const QString OfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QByteArray Bom("\xef\xbb\xbf");

[[noreturn]] void malformed(const QString& why)
{
    throw Error(Refusal::MalformedMeta,
                QStringLiteral("The flat ODF document is malformed (%1); its properties cannot be changed safely.").arg(why));
}

QString attributeEscaped(QString value)
{
    return value.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"));
}

// The wrapper's own prefix: one the document does not bind on its root.
QString wrapperPrefix(const QXmlStreamNamespaceDeclarations& declarations)
{
    QString prefix = QStringLiteral("hvwrap");
    for (int i = 1;; ++i) {
        const bool taken = std::any_of(declarations.begin(), declarations.end(),
                                       [&](const QXmlStreamNamespaceDeclaration& d) { return d.prefix() == prefix; });
        if (!taken)
            return prefix;
        prefix = QStringLiteral("hvwrap%1").arg(i);
    }
}

// Text as the reader needs it to prove a flat document well-formed, with long runs of
// characters that are no markup (the base64 of embedded pictures, most of a flat document's
// bytes) cut short: such a run between ">" and "<" is character data wherever it lies (element
// content, a comment, CDATA; in an attribute value the "<" after it is the error), and the reader
// takes each of its characters on its own. Kept of each run: its line breaks (the reader's line
// numbers) and its first character that is no white space (text outside the root element is an
// error). The cuts, by where each run ends in the shortened text and how much was cut up to there.
struct Shortened {
    QString text;
    std::vector<std::pair<qsizetype, qsizetype>> cuts;

    // The offset in the whole text of an offset in the shortened one that lies outside the runs.
    qsizetype original(qsizetype at) const
    {
        qsizetype cut = 0;
        for (const auto& [end, upTo] : cuts) {
            if (end > at)
                break;
            cut = upTo;
        }
        return at + cut;
    }
};

Shortened shortened(const QString& text)
{
    constexpr qsizetype LongRun = 256;
    const auto plain = [](char16_t c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/' ||
               c == u'=' || c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
    };
    Shortened s;
    qsizetype copied = 0, cut = 0;
    for (qsizetype gt = text.indexOf(QLatin1Char('>')); gt >= 0; gt = text.indexOf(QLatin1Char('>'), gt + 1)) {
        const qsizetype lt = text.indexOf(QLatin1Char('<'), gt + 1);
        if (lt < 0)
            break;
        if (lt - gt - 1 < LongRun) {
            gt = lt;
            continue;
        }
        const QStringView run = QStringView(text).sliced(gt + 1, lt - gt - 1);
        if (!std::all_of(run.begin(), run.end(), [&](QChar c) { return plain(c.unicode()); })) {
            gt = lt;
            continue;
        }
        if (s.text.isNull())
            s.text.reserve(text.size());
        s.text.append(QStringView(text).sliced(copied, gt + 1 - copied));
        bool shown = false;
        for (const QChar c : run)
            if (c == u'\r' || c == u'\n' || (!shown && c != u' ' && c != u'\t' && (shown = true)))
                s.text.append(c);
            else
                ++cut;
        copied = lt;
        s.cuts.emplace_back(s.text.size(), cut);
        gt = lt;
    }
    if (s.text.isNull())
        s.text = text;
    else
        s.text.append(QStringView(text).sliced(copied));
    return s;
}

} // namespace

bool looksLikeXml(const QByteArray& head)
{
    QByteArrayView rest(head);
    if (rest.startsWith(Bom))
        rest = rest.sliced(3);
    rest = rest.trimmed();
    return rest.startsWith("<");
}

Document parse(const QByteArray& data)
{
    const qsizetype bom = data.startsWith(Bom) ? 3 : 0;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(data).sliced(bom));
    if (decoder.hasError())
        malformed(QStringLiteral("it is not UTF-8"));
    // The reader tells the offset in characters after each token (a token may have read the
    // next tag's "<" already); a start tag begins at the last "<" before its end, as no
    // attribute value holds one.
    const Shortened read = shortened(text);
    QXmlStreamReader r(read.text);
    Document d;
    int depth = 0;
    qsizetype rootEnd = -1, begin = -1, end = -1;
    QXmlStreamNamespaceDeclarations declarations;
    while (!r.atEnd()) {
        r.readNext();
        // Entities of its own: this reader expands them, the office does not load the document.
        if (xml::declaresEntities(r))
            malformed(xml::DeclaresEntities);
        if (r.isStartDocument()) {
            const QString encoding = r.documentEncoding().toString().toLower();
            if (!encoding.isEmpty() && encoding != QLatin1String("utf-8") && encoding != QLatin1String("utf8"))
                malformed(QStringLiteral("it is not stored as UTF-8"));
        } else if (r.isStartElement()) {
            ++depth;
            if (depth == 1) {
                if (!xml::is(r, OfficeNs, QLatin1StringView("document")))
                    throw Error(Refusal::NotZip, QStringLiteral("The document is neither a package nor a flat ODF document."));
                d.mediaType = r.attributes().value(OfficeNs, QStringLiteral("mimetype")).toString();
                if (!isOdfMediaType(d.mediaType))
                    throw Error(Refusal::NotTextDocument,
                                QStringLiteral("The flat ODF document has a type the engine does not change (\"%1\").")
                                    .arg(d.mediaType.left(100)));
                declarations = r.namespaceDeclarations();
                rootEnd = read.original(r.characterOffset());
            } else if (depth == 2 && begin < 0 && xml::is(r, OfficeNs, QLatin1StringView("meta"))) {
                begin = read.original(read.text.lastIndexOf(QLatin1Char('<'), r.characterOffset() - 1));
                r.skipCurrentElement();
                --depth;
                end = read.original(r.characterOffset());
            }
        } else if (r.isEndElement()) {
            --depth;
        }
    }
    if (r.hasError())
        malformed(QStringLiteral("%1 at line %2").arg(r.errorString()).arg(r.lineNumber()));
    if (begin < 0)
        begin = end = rootEnd;
    // The offsets must fall on the element's own brackets.
    const bool located = begin > 0 && end <= text.size()
                      && (end > begin ? text.at(begin) == QLatin1Char('<') && text.at(end - 1) == QLatin1Char('>')
                                      : text.at(begin - 1) == QLatin1Char('>'));
    if (!located)
        malformed(QStringLiteral("office:meta cannot be located"));
    const QString prefix = wrapperPrefix(declarations);
    QString wrapped = QStringLiteral("<%1:document-meta xmlns:%1=\"%2\"").arg(prefix, OfficeNs);
    for (const QXmlStreamNamespaceDeclaration& n : declarations)
        wrapped += (n.prefix().isEmpty() ? QStringLiteral(" xmlns") : QStringLiteral(" xmlns:") + n.prefix().toString())
                 + QStringLiteral("=\"") + attributeEscaped(n.namespaceUri().toString()) + QLatin1Char('"');
    wrapped += QLatin1Char('>');
    d.wrapperHead = wrapped.toUtf8();
    d.wrapperTail = QStringLiteral("</%1:document-meta>").arg(prefix).toUtf8();
    d.meta = d.wrapperHead + QStringView(text).mid(begin, end - begin).toUtf8() + d.wrapperTail;
    d.properties = xml::readMeta(d.meta, &d.map);
    d.begin = bom + QStringView(text).left(begin).toUtf8().size();
    d.end = d.begin + QStringView(text).mid(begin, end - begin).toUtf8().size();
    return d;
}

QByteArray change(const QByteArray& data, const Document& document, const Changes& changes)
{
    const QByteArray rewritten = xml::rewriteMeta(document.meta, changes, &document.map);
    // The element is what the rewrite holds inside its wrapper.
    const qsizetype open = rewritten.indexOf('<', rewritten.startsWith("<?xml") ? rewritten.indexOf("?>") : 0);
    const qsizetype from = rewritten.indexOf('>', open) + 1;
    QByteArray element;
    if (from > 0 && rewritten.at(from - 2) != '/') {
        const qsizetype to = rewritten.lastIndexOf("</");
        if (to < from)
            malformed(QStringLiteral("office:meta cannot be rewritten"));
        element = rewritten.mid(from, to - from);
    }
    QByteArray out;
    out.reserve(data.size() + element.size() - (document.end - document.begin));
    out.append(QByteArrayView(data).first(document.begin));
    out.append(element);
    out.append(QByteArrayView(data).sliced(document.end));
    return out;
}

void verifyChange(const QByteArray& data, const Document& document, const QByteArray& changed, const Properties& expected)
{
    const qsizetype element = changed.size() - (data.size() - (document.end - document.begin));
    const QByteArrayView was(data), now(changed);
    bool same = element >= 0 && now.first(document.begin) == was.first(document.begin)
             && now.sliced(document.begin + element) == was.sliced(document.end);
    if (same) {
        try {
            QByteArray meta = document.wrapperHead;
            meta += now.sliced(document.begin, element);
            meta += document.wrapperTail;
            same = xml::readMeta(meta) == expected;
        } catch (const Error&) {
            same = false;
        }
    }
    if (!same)
        throw Error(Refusal::NotStored, QStringLiteral("The stored copy did not read back correctly; nothing was stored."));
}

} // namespace package::flat
