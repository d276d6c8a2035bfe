#pragma once
// What the package engine's XML reads and writes share: readers kept per thread, the checks of
// a part, the four properties as targets of a change, and new parts' elements. Internal to the
// package engine; changes of existing parts are in XmlSplice.h.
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
