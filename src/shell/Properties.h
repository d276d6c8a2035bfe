#pragma once
// The four properties that every route reads and changes (the window's run, the office, the
// package engine and the command line), in one vocabulary.
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// The four properties, in the order that every list, column, report and option shows them.
enum class Property { Title, Subject, Keywords, Comments };
inline constexpr std::array allProperties{Property::Title, Property::Subject, Property::Keywords, Property::Comments};
// Keywords are a list of texts; the other three are each one text.
inline constexpr std::array textProperties{Property::Title, Property::Subject, Property::Comments};
constexpr bool isList(Property id) { return id == Property::Keywords; }

// What each property is called where it is named.
struct PropertyNames {
    Property id;
    QLatin1StringView column;   // the pages' name: --from-csv's and --list's columns, report fields, messages
    QLatin1StringView field;    // its template field, {comments}
    QLatin1StringView option;   // its command line option, without the dashes
    QLatin1StringView office;   // the office's document information member
};
inline constexpr std::array<PropertyNames, allProperties.size()> propertyTable{{
    {Property::Title, QLatin1StringView("Title"), QLatin1StringView("title"), QLatin1StringView("title"),
     QLatin1StringView("Title")},
    {Property::Subject, QLatin1StringView("Subject"), QLatin1StringView("subject"), QLatin1StringView("subject"),
     QLatin1StringView("Subject")},
    {Property::Keywords, QLatin1StringView("Keywords"), QLatin1StringView("keywords"), QLatin1StringView("keywords"),
     QLatin1StringView("KeyWords")},
    {Property::Comments, QLatin1StringView("Comments"), QLatin1StringView("comments"), QLatin1StringView("comments"),
     QLatin1StringView("Description")},
}};
constexpr const PropertyNames& namesOf(Property id) { return propertyTable[std::size_t(id)]; }
// Row i is the property of id i.
static_assert([] {
    for (std::size_t i = 0; i < allProperties.size(); ++i)
        if (std::size_t(allProperties[i]) != i || propertyTable[i].id != allProperties[i])
            return false;
    return true;
}());

// The property that is called name in one kind of names (&PropertyNames::field, ...).
std::optional<Property> propertyNamed(QLatin1StringView PropertyNames::*kind, const QString& name,
                                      Qt::CaseSensitivity cs = Qt::CaseSensitive);

// The four properties as a document holds them.
struct DocumentProperties {
    QString title;
    QString subject;
    QStringList keywords;
    QString description; // "Comments" on the pages

    bool operator==(const DocumentProperties&) const = default;
};

// A text property's value; the keywords, a list, are the member keywords. Throws
// std::invalid_argument for Property::Keywords.
QString& textOf(DocumentProperties& properties, Property id);
const QString& textOf(const DocumentProperties& properties, Property id);
// The value as one text: the keywords joined with ", ".
QString joinedText(const DocumentProperties& properties, Property id);

// What a change does to each of the four: an absent member keeps exactly what the document
// holds, a present one sets it (an empty one clears it). Keywords are the list to store, split
// from a text by keywordsFromText.
struct PropertyEdits {
    std::optional<QString> title;
    std::optional<QString> subject;
    std::optional<QStringList> keywords;
    std::optional<QString> description;

    bool operator==(const PropertyEdits&) const = default;
    bool changesAny() const { return title || subject || keywords || description; }
    // The property is set (of any kind); leave makes it keep what the document holds.
    bool sets(Property id) const;
    void leave(Property id);
};

// A text property's change; the keywords' is the member keywords. Throws std::invalid_argument
// for Property::Keywords.
std::optional<QString>& textOf(PropertyEdits& edits, Property id);
const std::optional<QString>& textOf(const PropertyEdits& edits, Property id);

// The properties after the edits.
DocumentProperties applied(DocumentProperties before, const PropertyEdits& edits);

// A document can store the text: XML 1.0 holds no control characters but tab and line ends,
// no U+FFFE or U+FFFF, and no unpaired surrogates (the office would refuse them as well).
bool storableText(const QString& value);
