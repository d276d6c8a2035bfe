/*
 * Checks and expands field templates: literal text with {field} placeholders, where a doubled
 * brace stands for a brace. walk is the single parser. checkTemplate and usesCurrentValues run it
 * with callbacks that only validate or look for document fields. fill runs it with callbacks that
 * produce text from the file path and, for document fields, from the document's current
 * properties. expandTemplate joins the pieces into one string, expandKeywordTemplate splits them
 * at commas into keywords, and any malformed template throws Failure.
 */
#include "batch/Templates.h"
#include "shell/Outputs.h"
#include "shell/FailureReport.h"

#include "shell/Keywords.h"

#include <QStringList>
#include <functional>

namespace batch {

namespace {

// Fields taken from the path alone, with no need to read the document.
const QStringList FileFields{QStringLiteral("name"), QStringLiteral("stem"), QStringLiteral("ext"), QStringLiteral("parent")};
// The properties' fields, in their order.
const QStringList DocumentFields = [] {
    QStringList fields;
    // Built once from allProperties, so the field list in the error message follows that order.
    for (const Property id : allProperties)
        fields << QString(namesOf(id).field);
    return fields;
}();

// Walks text: literal runs go to literal, fields to field. Throws Failure for a malformed one.
template <class Literal, class Field>
void walk(const QString& text, Literal&& literal, Field&& field)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Looking one character ahead tells a doubled brace from a field: "{{x}}" gives the
        // literal "{x}", while "{stem}-v" gives the field stem and then "-v".
        const bool doubled = i + 1 < text.size() && text.at(i + 1) == c;
        if (c == QLatin1Char('}')) {
            if (!doubled)
                throw Failure(QStringLiteral("\"}\" closes no field in \"%1\" (write \"}}\" for a brace)").arg(text));
            literal(c);
            ++i;
        } else if (c == QLatin1Char('{')) {
            if (doubled) {
                literal(c);
                ++i;
                continue;
            }
            // The name runs to the first "}" after the opening, so "{a{b}" names "a{b", which is
            // unknown and throws.
            const qsizetype close = text.indexOf(QLatin1Char('}'), i + 1);
            if (close < 0)
                throw Failure(QStringLiteral("\"{\" opens no field in \"%1\" (write \"{{\" for a brace)").arg(text));
            const QString name = text.mid(i + 1, close - i - 1);
            if (!FileFields.contains(name) && !DocumentFields.contains(name))
                throw Failure(QStringLiteral("unknown field {%1} in \"%2\"; the fields are {%3}")
                                  .arg(name, text, (FileFields + DocumentFields).join(QStringLiteral("} {"))));
            field(name);
            // Jumps to the closing brace; the loop's increment then moves past it.
            i = close;
        } else {
            literal(c);
        }
    }
}

} // namespace

void checkTemplate(const QString& text)
{
    // Both callbacks do nothing, so only the throws of walk remain.
    walk(text, [](QChar) {}, [](const QString&) {});
}

bool usesCurrentValues(const QString& text)
{
    bool uses = false;
    // File fields alone never make the document be read first.
    walk(text, [](QChar) {}, [&](const QString& name) { uses = uses || DocumentFields.contains(name); });
    return uses;
}

namespace {

// Fills the fields of text in: fileField and documentField give their values.
template <class Text>
void fill(const QString& text, const QString& path, const package::Properties* current, Text&& add,
          const std::function<bool(const QString&)>& keywordsField)
{
    const QString name = FileNameFromPath(path);
    // As for output names, only a dot inside the name starts its extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // folder keeps its trailing slash. "docs/q/r.a.docx" gives name "r.a.docx", stem "r.a", ext
    // "docx" and parent "q". ".profile" has its dot at 0, so its stem is the whole name and ext is
    // empty.
    const QString folder = path.left(path.size() - name.size());
    walk(text, [&](QChar c) { add(QString(c)); }, [&](const QString& field) {
        if (field == QLatin1String("name"))
            add(name);
        else if (field == QLatin1String("stem"))
            add(dot > 0 ? name.left(dot) : name);
        else if (field == QLatin1String("ext"))
            add(dot > 0 ? name.mid(dot + 1) : QString());
        else if (field == QLatin1String("parent"))
            add(FileNameFromPath(folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder));
        else if (!current)
            throw Failure(QStringLiteral("{%1} needs the document's current values").arg(field));
        else if (const std::optional<Property> id = propertyNamed(&PropertyNames::field, field); id && isList(*id)) {
            // keywordsField may take a list field over, and when it returns false the list is
            // added as joined text; a document field gets this far only when current is set, since
            // the check above throws first.
            if (!keywordsField(field))
                add(joinedText(*current, *id));
        } else if (id)
            add(textOf(*current, *id));
    });
}

} // namespace

QString expandTemplate(const QString& text, const QString& path, const package::Properties* current)
{
    QString out;
    // Returning false hands every list field back as joined text.
    fill(text, path, current, [&](const QString& piece) { out += piece; }, [](const QString&) { return false; });
    return out;
}

QStringList expandKeywordTemplate(const QString& text, const QString& path, const package::Properties* current)
{
    // Commas of the text part the keywords; {keywords} gives the document's own keywords whole,
    // so that a keyword holding a comma stays one.
    QStringList pieces{QString()};
    // A piece's first part extends the current keyword, and each part after a comma starts a new
    // one; literal characters arrive one at a time, so a literal comma splits too.
    const auto add = [&](const QString& piece) {
        const QStringList parts = piece.split(QLatin1Char(','));
        pieces.last() += parts.first();
        for (qsizetype i = 1; i < parts.size(); ++i)
            pieces << parts[i];
    };
    // Reached only with current set, since fill throws for a document field without it. Each of
    // current's keywords becomes its own piece, the first joined onto the text before it:
    // "x{keywords}" with keywords a and b gives "xa" and "b".
    fill(text, path, current, add, [&](const QString&) {
        for (qsizetype i = 0; i < current->keywords.size(); ++i) {
            if (i > 0)
                pieces << QString();
            pieces.last() += current->keywords[i];
        }
        return true;
    });
    QStringList words;
    // Pieces that trimmedKeyword leaves empty are dropped, so they add no keyword.
    for (const QString& piece : std::as_const(pieces))
        if (QString word = trimmedKeyword(piece); !word.isEmpty())
            words << word;
    return words;
}

} // namespace batch
