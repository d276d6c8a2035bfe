#pragma once
// The streaming copy that the package engine's XML rewrites share: tokens are copied from a
// reader to a writer unchanged (same prefixes, same declarations), and new elements take the
// document's own prefixes. Internal to the package engine.
#include "package/Package.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace package::xml {

// A reader of data from this thread's spares: setting a reader up costs about as much as
// reading a small part with it, and each document has several parts read.
class SpareReader {
public:
    explicit SpareReader(const QByteArray& data)
    {
        std::vector<std::unique_ptr<QXmlStreamReader>>& spares = pool();
        if (spares.empty()) {
            reader_ = std::make_unique<QXmlStreamReader>();
        } else {
            reader_ = std::move(spares.back());
            spares.pop_back();
        }
        reader_->addData(data);
    }
    ~SpareReader()
    {
        // Back as a new reader is: no data, no state, namespaces processed.
        reader_->clear();
        reader_->setNamespaceProcessing(true);
        pool().push_back(std::move(reader_));
    }
    SpareReader(const SpareReader&) = delete;
    SpareReader& operator=(const SpareReader&) = delete;

    QXmlStreamReader& operator*() { return *reader_; }

private:
    static std::vector<std::unique_ptr<QXmlStreamReader>>& pool()
    {
        thread_local std::vector<std::unique_ptr<QXmlStreamReader>> spares;
        return spares;
    }
    std::unique_ptr<QXmlStreamReader> reader_;
};

inline bool is(const QXmlStreamReader& r, const QString& ns, QLatin1StringView name)
{
    return r.namespaceUri() == ns && r.name() == name;
}

[[noreturn]] inline void malformed(const QXmlStreamReader& r, Refusal refusal, const QString& what, const QString& why = {})
{
    const QString reason = !why.isEmpty() ? why + QLatin1Char(',')
                         : r.hasError()   ? r.errorString()
                                          : QStringLiteral("unexpected structure");
    throw Error(refusal, QStringLiteral("%1 is malformed (%2 at line %3); its properties cannot be changed safely.")
                             .arg(what, reason)
                             .arg(r.lineNumber()));
}

// Entities of the document's own are expanded by this reader and left out by the office, so
// the two would read different values: such a part is refused, not guessed at.
inline bool declaresEntities(const QXmlStreamReader& r) { return r.isDTD() && !r.entityDeclarations().isEmpty(); }

inline const QString DeclaresEntities = QStringLiteral("it declares entities, which programs expand differently");

inline void refuseOwnEntities(const QXmlStreamReader& r, Refusal refusal, const QString& what)
{
    if (declaresEntities(r))
        malformed(r, refusal, what, DeclaresEntities);
}

// The text of the property element the reader is at, which it leaves at its end. A property
// that holds elements reads differently in each program (all its text here, a piece of it in
// the office), so it is refused; comments and processing instructions in it are read past, as
// the office does.
inline QString propertyText(QXmlStreamReader& r, Refusal refusal, const QString& what)
{
    QString text;
    for (;;) {
        switch (r.readNext()) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference: // declared elsewhere: read as nothing, as the office does
            text += r.text();
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            break;
        case QXmlStreamReader::EndElement:
            return text;
        case QXmlStreamReader::StartElement:
            malformed(r, refusal, what, QStringLiteral("a property holds elements, which programs read differently"));
        default:
            malformed(r, refusal, what);
        }
    }
}

// Text with its carriage returns as references: written raw, a reader would take them for
// line ends and the value would not read back.
inline void writeText(QXmlStreamWriter& w, const QString& text)
{
    const QList<QStringView> pieces = QStringView(text).split(QLatin1Char('\r'));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            w.writeEntityReference(QStringLiteral("#13"));
        if (!pieces[i].isEmpty())
            w.writeCharacters(pieces[i].toString());
    }
}

// Copies tokens from a reader to a writer unchanged (same prefixes, same declarations) and
// knows which prefixes are bound where, so that new elements use the document's own prefixes.
class Copier {
public:
    Copier(QXmlStreamReader& r, QByteArray& out) : r_(r), w_(&out) {}

    QXmlStreamWriter& writer() { return w_; }

    void copy(const QXmlStreamAttributes* attributes = nullptr)
    {
        switch (r_.tokenType()) {
        case QXmlStreamReader::StartDocument:
            if (r_.isStandaloneDocument())
                w_.writeStartDocument(version(), true);
            else
                w_.writeStartDocument(version());
            break;
        case QXmlStreamReader::StartElement: {
            marks_.push_back(scope_.size());
            w_.writeStartElement(r_.qualifiedName().toString());
            for (const QXmlStreamNamespaceDeclaration& d : r_.namespaceDeclarations()) {
                // The default namespace is bound to the empty (not null) prefix.
                scope_.emplace_back(d.prefix().isEmpty() ? QStringLiteral("") : d.prefix().toString(),
                                    d.namespaceUri().toString());
                w_.writeAttribute(d.prefix().isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + d.prefix().toString(),
                                  d.namespaceUri().toString());
            }
            for (const QXmlStreamAttribute& a : attributes ? *attributes : r_.attributes())
                if (!a.isDefault())
                    w_.writeAttribute(a.qualifiedName().toString(), a.value().toString());
            break;
        }
        case QXmlStreamReader::EndElement:
            end();
            break;
        case QXmlStreamReader::Characters:
            if (r_.isCDATA())
                w_.writeCDATA(r_.text().toString());
            else
                writeText(w_, r_.text().toString());
            break;
        case QXmlStreamReader::Comment:
            w_.writeComment(r_.text().toString());
            break;
        case QXmlStreamReader::DTD:
            w_.writeDTD(r_.text().toString());
            break;
        case QXmlStreamReader::EntityReference:
            w_.writeEntityReference(r_.name().toString());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            w_.writeProcessingInstruction(r_.processingInstructionTarget().toString(),
                                          r_.processingInstructionData().toString());
            break;
        case QXmlStreamReader::EndDocument:
            w_.writeEndDocument();
            break;
        default:
            break;
        }
    }

    void end()
    {
        w_.writeEndElement();
        scope_.resize(marks_.back());
        marks_.pop_back();
    }

    // Starts an element of namespace ns under the prefix bound to ns here or, when none is,
    // under a newly declared one; end() closes it.
    void open(const QString& ns, const QString& name, const QString& preferred, const QXmlStreamAttributes& attributes = {})
    {
        QString prefix = boundPrefix(ns);
        const bool declare = prefix.isNull();
        if (declare) {
            prefix = preferred;
            for (int i = 1; !boundUri(prefix).isNull(); ++i)
                prefix = preferred + QString::number(i);
        }
        marks_.push_back(scope_.size());
        w_.writeStartElement(prefix.isEmpty() ? name : prefix + QLatin1Char(':') + name);
        if (declare) {
            w_.writeAttribute(QStringLiteral("xmlns:") + prefix, ns);
            scope_.emplace_back(prefix, ns);
        }
        for (const QXmlStreamAttribute& a : attributes)
            w_.writeAttribute((a.namespaceUri() == ns && !prefix.isEmpty() ? prefix + QLatin1Char(':') : QString()) + a.name().toString(),
                              a.value().toString());
    }

    // A whole element with text (or none, when text is null).
    void element(const QString& ns, const QString& name, const QString& preferred, const QString& text,
                 const QXmlStreamAttributes& attributes = {})
    {
        open(ns, name, preferred, attributes);
        if (!text.isNull())
            writeText(w_, text);
        end();
    }

private:
    QString version() const
    {
        const QString v = r_.documentVersion().toString();
        return v.isEmpty() ? QStringLiteral("1.0") : v;
    }
    QString boundPrefix(const QString& ns) const
    {
        for (auto it = scope_.rbegin(); it != scope_.rend(); ++it)
            if (it->second == ns && boundUri(it->first) == ns)
                return it->first;
        return {};
    }
    QString boundUri(const QString& prefix) const
    {
        for (auto it = scope_.rbegin(); it != scope_.rend(); ++it)
            if (it->first == prefix)
                return it->second;
        return {};
    }
    QXmlStreamReader& r_;
    QXmlStreamWriter w_;
    std::vector<std::pair<QString, QString>> scope_; // prefix, namespace URI
    std::vector<size_t> marks_;
};

// One of the four properties as the change writes it.
struct Target {
    QString ns;
    QLatin1StringView name;
    QString prefix;
    const std::optional<QString>* text = nullptr;
    const std::optional<QStringList>* list = nullptr;
    QString joinedWith{}; // a list stored in one element, joined with this; null: one element each
    bool written = false;

    bool changed() const { return text ? text->has_value() : list->has_value(); }
    QStringList values() const
    {
        if (list && joinedWith.isNull())
            return **list;
        if (list)
            return (*list)->isEmpty() ? QStringList() : QStringList{(*list)->join(joinedWith)};
        return (*text)->isEmpty() ? QStringList() : QStringList{**text};
    }
};

inline void writeTarget(Copier& copier, Target& t)
{
    if (t.written || !t.changed())
        return;
    t.written = true;
    for (const QString& value : t.values())
        copier.element(t.ns, t.name, t.prefix, value);
}

// The targets' elements in a new document, under their own prefixes (which it declares).
inline void writeNew(QXmlStreamWriter& w, const std::vector<Target>& targets)
{
    for (const Target& t : targets)
        if (t.changed())
            for (const QString& value : t.values()) {
                w.writeStartElement(t.prefix + QLatin1Char(':') + t.name);
                writeText(w, value);
                w.writeEndElement();
            }
}

inline void checkWriter(QXmlStreamWriter& w)
{
    if (w.hasError())
        throw Error(Refusal::NotStored, QStringLiteral("A property value holds characters that a document cannot store."));
}

} // namespace package::xml
