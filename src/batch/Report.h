#pragma once
// The run's record: one line per document as it finishes (JSON lines, or CSV when the file name
// ends in .csv), each written whole in one call, so that a run killed at any moment leaves a
// valid record of every document that finished before. Records are appended.
#include "batch/Run.h"
#include "shell/Properties.h"

#include <QString>

namespace batch {

// One document's record without its line end: the same fields in both forms, in the order of
// ReportColumns (in JSON, keywords as an array and the properties null when not read). Path is
// the source's absolute path with its links resolved, by which --summary tells documents apart
// however runs named them.
QString jsonRecord(const DocumentResult& result);
QStringList csvRecord(const DocumentResult& result);
inline const QStringList ReportColumns = [] {
    QStringList columns{QStringLiteral("SourceFile"), QStringLiteral("Output"), QStringLiteral("Engine"),
                        QStringLiteral("Status"), QStringLiteral("Reason")};
    // The properties as the document had them (OldTitle, ...), then as it has them.
    for (const Property id : allProperties)
        columns << QStringLiteral("Old") + namesOf(id).column;
    for (const Property id : allProperties)
        columns << QString(namesOf(id).column);
    return columns << QStringLiteral("Path");
}();

// The status of the record that a run writes for each document of its share before it starts:
// a document that has no later record was never finished.
inline const QString PlannedStatus = QStringLiteral("planned");

class Report {
public:
    // Throws Failure when the file cannot be opened for appending.
    explicit Report(const QString& path);
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // Throws Failure when the record cannot be written.
    void add(const DocumentResult& result);
    // A planned record for each of the items. Throws Failure.
    void addPlanned(const std::vector<Item>& items);

private:
    void append(const QByteArray& bytes);
    QString record(const DocumentResult& result, const QString& status) const;

    QString path_;
    int fd_ = -1;
    bool csv_ = false;
    qsizetype columns_ = 0; // of a CSV report that an older version began: its header's fields
};

} // namespace batch
