#include "batch/Values.h"
#include "batch/Engine.h"
#include "batch/Templates.h"
#include "package/Ooxml.h"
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
            name = QString(namesOf(Property::Comments).column);
        const auto column = std::find_if(Columns.begin(), Columns.end(),
                                         [&](const QString& c) { return c.compare(name, Qt::CaseInsensitive) == 0; });
        // ExifTool's column of an ODF document's keywords, which holds only the first of them.
        if (name.compare(QLatin1String("Keyword"), Qt::CaseInsensitive) == 0) {
            if (keyword_ >= 0)
                throw Failure(QStringLiteral("the column \"%1\" is there twice").arg(name));
            keyword_ = int(i);
            continue;
        }
        // A spreadsheet set to a language with decimal commas saves its CSV with semicolons.
        if (column == Columns.end() && table_.header.size() == 1 && name.contains(QLatin1Char(';')))
            throw Failure(QStringLiteral("its columns are separated by semicolons; they must be separated by commas "
                                         "(as --list --csv writes them)"));
        if (column == Columns.end())
            throw Failure(QStringLiteral("the column \"%1\" is none of %2 (or Description)").arg(name, Columns.join(QStringLiteral(", "))));
        int& slot = column == Columns.begin() ? source_ : columns_[column - Columns.begin() - 1];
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

void checkValue(Property id, const std::optional<QString>& value)
{
    if (value && !storableText(*value))
        throw Failure(QStringLiteral("the %1 holds a control character, which a document cannot store").arg(namesOf(id).column));
}

// Where words of one keyword sit side by side in words, from its index on.
qsizetype findRun(const QStringList& words, const QStringList& run, qsizetype from = 0)
{
    for (qsizetype i = from; !run.isEmpty() && i + run.size() <= words.size(); ++i)
        if (words.mid(i, run.size()) == run)
            return i;
    return -1;
}

QString oneTextRefusal(const QString& keyword)
{
    return QStringLiteral("the keyword \"%1\" holds a space, comma, semicolon, colon or tab: an Office Open XML document "
                          "keeps its keywords as one text, of which LibreOffice reads each word as a keyword")
        .arg(keyword.left(100));
}

// The keywords of a document that keeps them as one text: each keyword as the words LibreOffice
// reads from it. A keyword of several words is taken only where the document holds those words
// side by side already (it keeps them as it wrote them); otherwise LibreOffice would read another
// list than the one asked for, so the document is refused.
QStringList asOneText(const QStringList& keywords, const QStringList& current)
{
    QStringList words;
    for (const QString& keyword : keywords) {
        const QStringList parts = package::ooxml::keywordsFromCore(keyword);
        if (parts.size() > 1 && findRun(current, parts) < 0)
            throw DocumentFailure(oneTextRefusal(keyword), Failure::Kind::Refused);
        // Named twice (as a whole and as its words), it is held once.
        if (parts.size() > 1 && findRun(words, parts) >= 0)
            continue;
        words += parts;
    }
    return words;
}

} // namespace

bool ValueSheet::needsCurrentValues(int row) const
{
    return row >= 0 && keyword_ >= 0 && !table_.rows[row][keyword_].isEmpty();
}

std::optional<QString> ValueSheet::cellOf(const Options& options, int row, int column) const
{
    if (row < 0 || column < 0)
        return std::nullopt;
    const QString& value = table_.rows[row][column];
    // As ExifTool takes its sheets, an empty cell leaves the property alone.
    if (value.isEmpty() && !options.emptyClears)
        return std::nullopt;
    return value;
}

bool needsCurrentValues(const Options& o)
{
    if (o.onlyEmpty || o.addKeywords || o.removeKeywords)
        return true;
    return std::any_of(allProperties.begin(), allProperties.end(), [&](Property id) {
        const std::optional<QString>& value = propertyOption(o, id);
        return value && usesCurrentValues(*value);
    });
}

package::Changes ValueSheet::changes(const Options& options, int row, const QString& source,
                                     const package::Properties* current, QStringList* kept, KeywordForm form) const
{
    // A cell is taken as it is; an option's value is a template.
    const auto cell = [&](int column, const std::optional<QString>& fallback) -> std::optional<QString> {
        if (const std::optional<QString> own = cellOf(options, row, column))
            return own;
        if (fallback)
            return expandTemplate(*fallback, source, current);
        return std::nullopt;
    };
    if (const std::optional<QString> first = cellOf(options, row, keyword_); first && !first->isEmpty()) {
        // ExifTool's Keyword cell of an ODF document is its first keyword: left as it was, it
        // asks for nothing; edited, it could mean that keyword or the whole list.
        if (!current)
            throw Failure(QStringLiteral("the Keyword cell needs the document's current values"));
        if (trimmedKeyword(*first) != current->keywords.value(0))
            throw DocumentFailure(QStringLiteral("its Keyword cell (ExifTool's column, which holds only the first keyword "
                                                 "of an ODF document) is not that keyword; write the keywords in the "
                                                 "Keywords column"),
                                  Failure::Kind::Refused);
    }
    package::Changes c;
    // The texts first, then the keyword list, which the options also add to or take from.
    for (const Property id : textProperties)
        textOf(c, id) = cell(column(id), propertyOption(options, id));
    const bool ownTitle = cellOf(options, row, column(Property::Title)).has_value();
    if (options.titleFromFileName && !ownTitle)
        c.title = FileNameFromPath(source);
    for (const Property id : textProperties)
        checkValue(id, textOf(c, id));
    const std::optional<QString> ownKeywords = cellOf(options, row, column(Property::Keywords));
    if (ownKeywords) {
        checkValue(Property::Keywords, ownKeywords);
        c.keywords = keywordsFromText(*ownKeywords);
    } else if (options.keywords) {
        checkValue(Property::Keywords, options.keywords);
        c.keywords = expandKeywordTemplate(*options.keywords, source, current);
        checkValue(Property::Keywords, c.keywords->join(QLatin1Char(',')));
    }
    if (!ownKeywords && (options.addKeywords || options.removeKeywords) && current) {
        const bool oneText = form == KeywordForm::OneText;
        QStringList list = current->keywords;
        const auto edit = [&](const std::optional<QString>& option) {
            checkValue(Property::Keywords, option);
            return option ? keywordsFromText(expandTemplate(*option, source, current)) : QStringList();
        };
        // Keywords compare as everywhere else: trimmed, case kept.
        for (const QString& k : edit(options.addKeywords)) {
            const QStringList words = oneText ? package::ooxml::keywordsFromCore(k) : QStringList{k};
            if (words.size() > 1) {
                // Held already where its words stand side by side.
                if (findRun(list, words) < 0)
                    throw DocumentFailure(oneTextRefusal(k), Failure::Kind::Refused);
            } else if (std::none_of(list.begin(), list.end(), [&](const QString& had) { return trimmedKeyword(had) == k; })) {
                list << k;
            }
        }
        for (const QString& k : edit(options.removeKeywords)) {
            const QStringList words = oneText ? package::ooxml::keywordsFromCore(k) : QStringList{k};
            if (words.size() > 1) {
                for (qsizetype at = findRun(list, words); at >= 0; at = findRun(list, words, at))
                    list.remove(at, words.size());
            } else {
                list.removeIf([&](const QString& had) { return trimmedKeyword(had) == k; });
            }
        }
        c.keywords = list;
    }
    if (c.keywords && form == KeywordForm::OneText && current)
        c.keywords = asOneText(*c.keywords, current->keywords);
    if (options.onlyEmpty && current) {
        // A value of white space only (some documents hold a single space in every field) shows
        // as an empty field, so it is filled as one.
        const auto blank = [](const QString& v) { return v.trimmed().isEmpty(); };
        for (const Property id : allProperties) {
            const bool empty = isList(id) ? std::all_of(current->keywords.begin(), current->keywords.end(), blank)
                                          : blank(textOf(*current, id));
            if (c.sets(id) && !empty) {
                c.leave(id);
                if (kept)
                    *kept << QString(namesOf(id).column);
            }
        }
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
