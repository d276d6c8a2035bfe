#pragma once
// Comma-separated values as RFC 4180 has them: quoted fields may hold commas, quotes and line
// breaks; UTF-8 with or without a byte-order mark.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace batch::csv {

// One field, quoted when it holds a comma, a quote or a line break.
QString field(const QString& value);
// One record: the fields joined by commas, ended by CRLF.
QString record(const QStringList& fields);

struct Table {
    QStringList header;
    QList<QStringList> rows;
    QList<int> lines; // the line each row starts on, for messages
};

// Throws Failure naming the line of the first fault: not UTF-8, a stray or unclosed quote, a
// row with more or fewer fields than the header.
Table parse(const QByteArray& data);

} // namespace batch::csv
