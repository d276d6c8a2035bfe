#pragma once
// The four properties that every route reads and changes (the window's run, the office, the
// package engine and the command line), in one vocabulary.
#include <QString>
#include <QStringList>
#include <optional>

// The four properties as a document holds them.
struct DocumentProperties {
    QString title;
    QString subject;
    QStringList keywords;
    QString description; // "Comments" on the pages

    bool operator==(const DocumentProperties&) const = default;
};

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
};

// The properties after the edits.
DocumentProperties applied(DocumentProperties before, const PropertyEdits& edits);

// A document can store the text: XML 1.0 holds no control characters but tab and line ends,
// no U+FFFE or U+FFFF, and no unpaired surrogates (the office would refuse them as well).
bool storableText(const QString& value);
