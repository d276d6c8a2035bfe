#pragma once
// What each document's properties become: the values of its --from-csv row, and the command
// line's property options for the columns that the file leaves out.
#include "batch/BatchOptions.h"
#include "batch/Csv.h"
#include "package/Package.h"

#include <QString>
#include <array>
#include <optional>

namespace batch {

// The column names of --list --csv and --from-csv, in their order: SourceFile, then the
// properties' columns.
inline const QStringList Columns = [] {
    QStringList columns{QStringLiteral("SourceFile")};
    for (const Property id : allProperties)
        columns << QString(namesOf(id).column);
    return columns;
}();

// How a document keeps its keywords: as a list (ODF, the office), or as one text (Office Open
// XML's cp:keywords), of which LibreOffice reads each word as a keyword.
enum class KeywordForm { List, OneText };

class ValueSheet {
public:
    ValueSheet() = default;
    // Throws Failure: the file's fault, or a column other than those of Columns (or ExifTool's
    // Description and Keyword), or no SourceFile.
    explicit ValueSheet(const QByteArray& data);

    int rows() const { return int(table_.rows.size()); }
    QString sourceFile(int row) const { return table_.rows[row][source_]; }
    int line(int row) const { return table_.lines[row]; }

    // The row needs the document's current values: its cell of ExifTool's Keyword column is
    // compared with the document's first keyword.
    bool needsCurrentValues(int row) const;

    // The changes for the document at source (its file name gives the title when asked for),
    // with the options' templates filled in. An empty cell keeps the property as an absent
    // column does, unless --empty-clears. current is what the document holds now, needed when
    // needsCurrentValues says so; kept gets the properties left alone for --only-empty. form:
    // how the document keeps its keywords (with current). Throws Failure for a value that a
    // document cannot hold, DocumentFailure (refused) for one it would not read back as given.
    package::Changes changes(const Options& options, int row, const QString& source,
                             const package::Properties* current = nullptr, QStringList* kept = nullptr,
                             KeywordForm form = KeywordForm::List) const;

private:
    std::optional<QString> cellOf(const Options& options, int row, int column) const;
    int column(Property id) const { return columns_[std::size_t(id)]; }

    csv::Table table_;
    int source_ = -1, keyword_ = -1;
    std::array<int, allProperties.size()> columns_{-1, -1, -1, -1}; // each property's column
};

// The options need each document's current values: templates that name them, keywords added
// or removed, --only-empty.
bool needsCurrentValues(const Options& options);

// Keywords as the list that will be stored: "one", "two"
QString keywordList(const QStringList& keywords);

} // namespace batch
