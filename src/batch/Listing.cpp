/*
 * Lists each document's properties on out_ in the format chosen at construction. For JSON and CSV,
 * each add or notRead writes at once, and count_ decides whether the array opening or the CSV
 * header comes first. For the table, rows are kept in table_ and printed by end, once all column
 * widths are known. end must come after the last document: it closes the JSON array, prints the
 * table and flushes.
 */
#include "batch/Listing.h"
#include "batch/Csv.h"
#include "batch/Names.h"
#include "batch/Values.h"

namespace batch {

// Writes UTF-8 without flushing; only end flushes.
void Listing::put(const QString& text) { std::fputs(text.toUtf8().constData(), out_); }

void Listing::add(const QString& source, const package::Properties& p)
{
    switch (format_) {
    case ListFormat::Json: {
        QString fields = QStringLiteral("\"SourceFile\": ") + jsonString(source);
        for (const Property id : allProperties) {
            fields += QStringLiteral(", ") + jsonString(QString(namesOf(id).column)) + QStringLiteral(": ");
            // A list property is written as a JSON array built from the keywords; every other
            // property is written as one string.
            if (isList(id)) {
                QStringList words;
                for (const QString& k : p.keywords)
                    words << jsonString(k);
                fields += QLatin1Char('[') + words.join(QStringLiteral(", ")) + QLatin1Char(']');
            } else {
                fields += jsonString(textOf(p, id));
            }
        }
        // The first object opens the array and each later one is preceded by a comma, so no comma
        // trails; end adds the closing bracket.
        put(QStringLiteral("%1  {%2}").arg(count_ == 0 ? QStringLiteral("[\n") : QStringLiteral(",\n"), fields));
        break;
    }
    case ListFormat::Csv: {
        // The header is written before the first record only; each record is the source followed
        // by the properties in allProperties order.
        if (count_ == 0)
            put(csv::record(Columns));
        QStringList record{source};
        for (const Property id : allProperties)
            record << joinedText(p, id);
        put(csv::record(record));
        break;
    }
    case ListFormat::Table: {
        QStringList row{shownName(source)};
        for (const Property id : allProperties)
            row << oneLine(joinedText(p, id));
        table_.append(row);
        break;
    }
    }
    ++count_;
}

void Listing::notRead(const QString& source, const QString& status, const QString& reason)
{
    if (format_ == ListFormat::Table) {
        QStringList row{shownName(source), QStringLiteral("(%1: %2)").arg(status, oneLine(reason))};
        // Pads the row with empty cells to one cell per column, so it lines up with the other
        // rows.
        row.resize(Columns.size());
        table_.append(row);
        return;
    }
    if (format_ != ListFormat::Json)
        return;
    put(QStringLiteral("%1  {\"SourceFile\": %2, \"Status\": %3, \"Reason\": %4}")
            .arg(count_ == 0 ? QStringLiteral("[\n") : QStringLiteral(",\n"), jsonString(source), jsonString(status),
                 jsonString(reason)));
    ++count_;
}

void Listing::end()
{
    if (format_ == ListFormat::Json) {
        put(count_ == 0 ? QStringLiteral("[]\n") : QStringLiteral("\n]\n"));
    } else if (format_ == ListFormat::Table) {
        const auto cut = [&](const QString& cell, int column) {
            // The file name shows whole; the values are cut on a terminal.
            if (column == 0 || cellWidth_ <= 0 || cell.size() <= cellWidth_)
                return cell;
            // With cellWidth_ 10, a 14-character value prints as its first 9 characters plus an
            // ellipsis, 10 in all.
            return cell.left(cellWidth_ - 1) + QChar(0x2026);
        };
        QList<qsizetype> widths;
        for (const QString& name : Columns)
            widths << name.size();
        // Widths are measured on the cut cells, so each column is as wide as what is printed;
        // widths holds one entry per entry of Columns.
        for (const QStringList& row : std::as_const(table_))
            for (int c = 0; c < row.size(); ++c)
                widths[c] = std::max(widths[c], cut(row[c], c).size());
        const auto line = [&](const QStringList& row) {
            QString text;
            for (int c = 0; c < row.size(); ++c)
                text += c + 1 < row.size() ? cut(row[c], c).leftJustified(widths[c] + 2) : cut(row[c], c);
            while (text.endsWith(QLatin1Char(' ')))
                text.chop(1);
            put(text + QLatin1Char('\n'));
        };
        line(Columns);
        for (const QStringList& row : std::as_const(table_))
            line(row);
        table_.clear();
    }
    std::fflush(out_);
}

} // namespace batch
