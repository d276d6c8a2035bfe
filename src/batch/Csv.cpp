/*
 * Writes values as CSV fields and records, and parses CSV bytes back into a Table. field quotes a
 * value only when it must, and record joins fields with commas and ends them with CRLF. parse
 * strips a UTF-8 byte-order mark, checks the bytes are UTF-8, then walks the text one character at
 * a time, using the quoted and wasQuoted flags to decide what each character means. Finished
 * records go through endRecord: the first record that is not blank becomes the header, and every
 * later record must have as many fields as the header.
 */
#include "batch/Csv.h"
#include "batch/Names.h"
#include "shell/FailureReport.h"

namespace batch::csv {

QString field(const QString& value)
{
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\n'))
        && !value.contains(QLatin1Char('\r')))
        return value;
    // Inner quotes are doubled inside the surrounding quotes, so a"b becomes "a""b" and a,b
    // becomes "a,b".
    return QLatin1Char('"') + QString(value).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString record(const QStringList& fields)
{
    QString text;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        text += field(fields[i]);
    }
    return text + QLatin1String("\r\n");
}

Table parse(const QByteArray& bytes)
{
    QByteArray data = bytes;
    if (data.startsWith("\xef\xbb\xbf"))
        data.remove(0, 3);
    if (!isValidUtf8(data))
        throw Failure(QStringLiteral("it is not UTF-8 text"));
    const QString text = QString::fromUtf8(data);

    Table table;
    QStringList fields;
    QString current;
    bool quoted = false;    // inside a quoted field
    bool wasQuoted = false; // the current field was quoted and has closed
    int line = 1, recordLine = 1;
    // fail names line, the physical line being read, which can be inside a multi-line quoted
    // field; the field-count error in endRecord names recordLine, where that record began.
    const auto fail = [&](const QString& why) { throw Failure(QStringLiteral("line %1: %2").arg(line).arg(why)); };
    const auto endRecord = [&] {
        fields << current;
        current.clear();
        wasQuoted = false;
        // A line with nothing on it is no record.
        if (!(fields.size() == 1 && fields.first().isEmpty())) {
            if (table.header.isEmpty()) {
                table.header = fields;
            } else {
                if (fields.size() != table.header.size())
                    throw Failure(QStringLiteral("line %1: %2 fields where the header has %3")
                                      .arg(recordLine).arg(fields.size()).arg(table.header.size()));
                table.rows << fields;
                table.lines << recordLine;
            }
        }
        fields.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside a quoted field, a doubled quote is one literal quote and the second one
                // is consumed; any other quote closes the field.
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    current += c;
                    ++i;
                } else {
                    quoted = false;
                    wasQuoted = true;
                }
            } else {
                // Line breaks inside a quoted field stay in the value, but they are counted so
                // that later messages name the right line.
                if (c == QLatin1Char('\n'))
                    ++line;
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char(',')) {
            fields << current;
            current.clear();
            wasQuoted = false;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CRLF is taken as a single break, so it does not leave an empty record between the CR
            // and the LF.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            endRecord();
            ++line;
            recordLine = line;
        } else if (wasQuoted) {
            // Once a quoted field has closed, only a comma or a line break may follow it, so "a"b
            // is rejected.
            fail(QStringLiteral("text after the closing quote of a field"));
        } else if (c == QLatin1Char('"')) {
            // A quote is only allowed as the first character of a field, so a"b is rejected rather
            // than read literally.
            if (!current.isEmpty())
                fail(QStringLiteral("a quote inside a field that does not start with one"));
            quoted = true;
        } else {
            current += c;
        }
    }
    if (quoted)
        throw Failure(QStringLiteral("line %1: a quoted field is not closed").arg(recordLine));
    // Ends a last record that has no line break after it; wasQuoted keeps a final "" field, and a
    // non-empty fields list keeps a trailing comma's empty last field.
    if (!current.isEmpty() || wasQuoted || !fields.isEmpty())
        endRecord();
    // Empty input, or input with only blank lines, never sets a header.
    if (table.header.isEmpty())
        throw Failure(QStringLiteral("it has no header line"));
    return table;
}

} // namespace batch::csv
