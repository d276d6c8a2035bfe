#include "batch/Values.h"
#include "batch/Templates.h"
#include "shell/Keywords.h"
#include "shell/Outputs.h"
#include "shell/FailureReport.h"

#include <algorithm>

namespace batch {

ValueSheet::ValueSheet(const QByteArray& data) : table_(csv::parse(data))
{
    for (qsizetype i = 0; i < table_.header.size(); ++i) {
        QString name = table_.header[i].trimmed();
        // ExifTool's name of the Comments.
        if (name.compare(QLatin1String("Description"), Qt::CaseInsensitive) == 0)
            name = QStringLiteral("Comments");
        const auto column = std::find_if(Columns.begin(), Columns.end(),
                                         [&](const QString& c) { return c.compare(name, Qt::CaseInsensitive) == 0; });
        if (name.compare(QLatin1String("Keyword"), Qt::CaseInsensitive) == 0)
            throw Failure(QStringLiteral("the column \"%1\" is ExifTool's, which holds only the first keyword of an ODF "
                                         "document; use Keywords").arg(name));
        // A spreadsheet set to a language with decimal commas saves its CSV with semicolons.
        if (column == Columns.end() && table_.header.size() == 1 && name.contains(QLatin1Char(';')))
            throw Failure(QStringLiteral("its columns are separated by semicolons; they must be separated by commas "
                                         "(as --list --csv writes them)"));
        if (column == Columns.end())
            throw Failure(QStringLiteral("the column \"%1\" is none of %2 (or Description)").arg(name, Columns.join(QStringLiteral(", "))));
        int* columns[] = {&source_, &title_, &subject_, &keywords_, &comments_};
        int& slot = *columns[column - Columns.begin()];
        if (slot >= 0)
            throw Failure(QStringLiteral("the column \"%1\" is there twice").arg(name));
        slot = int(i);
    }
    if (source_ < 0)
        throw Failure(QStringLiteral("it has no SourceFile column"));
    for (int row = 0; row < rows(); ++row)
        if (sourceFile(row).isEmpty())
            throw Failure(QStringLiteral("line %1: the SourceFile is empty").arg(line(row)));
}

namespace {

void checkValue(const QString& name, const std::optional<QString>& value)
{
    if (value && !storableText(*value))
        throw Failure(QStringLiteral("the %1 holds a control character, which a document cannot store").arg(name));
}

} // namespace

bool needsCurrentValues(const Options& o)
{
    if (o.onlyEmpty || o.addKeywords || o.removeKeywords)
        return true;
    for (const auto* value : {&o.title, &o.subject, &o.keywords, &o.comments})
        if (*value && usesCurrentValues(**value))
            return true;
    return false;
}

package::Changes ValueSheet::changes(const Options& options, int row, const QString& source,
                                     const package::Properties* current, QStringList* kept) const
{
    // A cell is taken as it is; an option's value is a template.
    const auto cell = [&](int column, const std::optional<QString>& fallback) -> std::optional<QString> {
        if (row >= 0 && column >= 0)
            return table_.rows[row][column];
        if (fallback)
            return expandTemplate(*fallback, source, current);
        return std::nullopt;
    };
    package::Changes c;
    c.title = cell(title_, options.title);
    if (options.titleFromFileName && !(row >= 0 && title_ >= 0))
        c.title = FileNameFromPath(source);
    c.subject = cell(subject_, options.subject);
    const std::optional<QString> keywords = cell(keywords_, options.keywords);
    c.description = cell(comments_, options.comments);
    checkValue(QStringLiteral("Title"), c.title);
    checkValue(QStringLiteral("Subject"), c.subject);
    checkValue(QStringLiteral("Keywords"), keywords);
    checkValue(QStringLiteral("Comments"), c.description);
    if (keywords)
        c.keywords = keywordsFromText(*keywords);
    const bool ownKeywords = row >= 0 && keywords_ >= 0;
    if (!ownKeywords && (options.addKeywords || options.removeKeywords) && current) {
        QStringList list = current->keywords;
        const auto edit = [&](const std::optional<QString>& option) {
            checkValue(QStringLiteral("Keywords"), option);
            return option ? keywordsFromText(expandTemplate(*option, source, current)) : QStringList();
        };
        // Keywords compare as everywhere else: trimmed, case kept.
        for (const QString& k : edit(options.addKeywords))
            if (std::none_of(list.begin(), list.end(), [&](const QString& had) { return trimmedKeyword(had) == k; }))
                list << k;
        for (const QString& k : edit(options.removeKeywords))
            list.removeIf([&](const QString& had) { return trimmedKeyword(had) == k; });
        c.keywords = list;
    }
    if (options.onlyEmpty && current) {
        const auto keep = [&](auto& change, bool empty, const QString& name) {
            if (change && !empty) {
                change.reset();
                if (kept)
                    *kept << name;
            }
        };
        // A value of white space only (some documents hold a single space in every field) shows
        // as an empty field, so it is filled as one.
        const auto blank = [](const QString& v) { return v.trimmed().isEmpty(); };
        keep(c.title, blank(current->title), QStringLiteral("Title"));
        keep(c.subject, blank(current->subject), QStringLiteral("Subject"));
        keep(c.keywords, std::all_of(current->keywords.begin(), current->keywords.end(), blank), QStringLiteral("Keywords"));
        keep(c.description, blank(current->description), QStringLiteral("Comments"));
    }
    return c;
}

QString keywordList(const QStringList& keywords)
{
    QStringList quoted;
    for (const QString& k : keywords)
        quoted << QLatin1Char('"') + k + QLatin1Char('"');
    return quoted.join(QStringLiteral(", "));
}

} // namespace batch
