#pragma once
// --list: each document's properties as an aligned table, a JSON array or CSV. JSON and CSV
// are written as the documents come; the table waits for all of them to align its columns.
#include "batch/BatchOptions.h"
#include "batch/Run.h"

#include <QList>
#include <QStringList>
#include <cstdio>

namespace batch {

class Listing {
public:
    // cellWidth: the widest a table cell may be (0: no limit).
    Listing(FILE* out, ListFormat format, int cellWidth = 0) : out_(out), format_(format), cellWidth_(cellWidth) {}
    // A document that was read.
    void add(const QString& source, const package::Properties& properties);
    // A document that was not read: JSON tells its status and reason, the table shows them in
    // its row; CSV leaves it out, since its row would be taken for values when applied (with
    // --empty-clears, empty cells clear). The reason is printed on standard error for every format.
    void notRead(const QString& source, const QString& status, const QString& reason);
    void end();

private:
    void put(const QString& text);

    FILE* out_;
    ListFormat format_;
    int cellWidth_;
    int count_ = 0;
    QList<QStringList> table_;
};

} // namespace batch
