#include "batch/Listing.h"
#include "batch/Csv.h"
#include "batch/Names.h"
#include "batch/Values.h"

namespace batch {

void Listing::put(const QString& text) { std::fputs(text.toUtf8().constData(), out_); }

void Listing::add(const QString& source, const package::Properties& p)
{
    const QString keywords = p.keywords.join(QStringLiteral(", "));
    switch (format_) {
    case ListFormat::Json: {
        QStringList words;
        for (const QString& k : p.keywords)
            words << jsonString(k);
        put(QStringLiteral("%1  {\"SourceFile\": %2, \"Title\": %3, \"Subject\": %4, \"Keywords\": [%5], \"Comments\": %6}")
                .arg(count_ == 0 ? QStringLiteral("[\n") : QStringLiteral(",\n"), jsonString(source), jsonString(p.title),
                     jsonString(p.subject), words.join(QStringLiteral(", ")), jsonString(p.description)));
        break;
    }
    case ListFormat::Csv:
        if (count_ == 0)
            put(csv::record(Columns));
        put(csv::record({source, p.title, p.subject, keywords, p.description}));
        break;
    case ListFormat::Table:
        table_.append({shownName(source), oneLine(p.title), oneLine(p.subject), oneLine(keywords), oneLine(p.description)});
        break;
    }
    ++count_;
}

void Listing::notRead(const QString& source, const QString& status, const QString& reason)
{
    if (format_ == ListFormat::Table) {
        table_.append({shownName(source), QStringLiteral("(%1: %2)").arg(status, oneLine(reason)), {}, {}, {}});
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
            return cell.left(cellWidth_ - 1) + QChar(0x2026);
        };
        QList<qsizetype> widths;
        for (const QString& name : Columns)
            widths << name.size();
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
