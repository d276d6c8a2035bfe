/*
 * Answers membership and the path list of any DocumentList through count() and at(); DocumentRows'
 * at() gives none outside its rows.
 */
#include "shell/DocumentList.h"

bool DocumentList::contains(const QString& path) const
{
    for (int i = 0; i < count(); ++i)
        if (at(i) == path)
            return true;
    return false;
}

QStringList DocumentList::paths() const
{
    QStringList list;
    for (int i = 0; i < count(); ++i)
        if (const auto path = at(i))
            list << *path;
    return list;
}

std::optional<QString> DocumentRows::at(int index) const
{
    if (index < 0 || index >= rows_.size())
        return std::nullopt;
    return rows_.at(index);
}
