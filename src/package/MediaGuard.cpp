#include "package/MediaGuard.h"
#include "package/ZipCheck.h"
#include "shell/Failure.h"

#include <QSet>

namespace package {

QStringList droppedMedia(const QString& source, const QString& output)
{
    // Each package as the ZIP check finds it; a source it does not take is no package to guard.
    ZipLayout in, out;
    if (!zipLayout(source, in).isEmpty() || !in.zip)
        return {};
    const bool outRead = zipLayout(output, out).isEmpty() && out.zip;
    // Content is told by CRC and size; embedded objects' own XML streams are rewritten by the
    // office whenever it stores, so an object counts as kept when its folder still holds content.xml.
    QSet<QPair<quint32, quint64>> contents;
    QSet<QString> names;
    if (outRead)
        for (const ZipLayout::Member& m : out.members) {
            contents.insert({m.crc, m.size});
            names.insert(QString::fromUtf8(m.name));
        }
    QStringList dropped;
    for (const ZipLayout::Member& m : in.members) {
        const QString name = QString::fromUtf8(m.name);
        if (name.endsWith(QLatin1Char('/')))
            continue;
        const bool replacement = name.startsWith(QLatin1String("ObjectReplacements/"));
        const bool picture = name.startsWith(QLatin1String("Pictures/")) || replacement;
        const qsizetype slash = name.indexOf(QLatin1Char('/'));
        const bool object = name.startsWith(QLatin1String("Object ")) && slash > 0;
        if (!picture && !object)
            continue;
        if (object && name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)) {
            if (!names.contains(name.left(slash + 1) + QStringLiteral("content.xml")))
                dropped << name;
        } else if (replacement && names.contains(name)) {
            // The office may draw an object's stand-in picture anew when it stores; the object
            // is kept while its stand-in is.
        } else if (!contents.contains({m.crc, m.size}))
            dropped << name;
    }
    return dropped;
}

void requireMediaKept(const QString& stored, const QString& source)
{
    const QStringList dropped = droppedMedia(source, stored);
    if (dropped.isEmpty())
        return;
    qsizetype pictures = 0;
    for (const QString& name : dropped)
        if (name.startsWith(QLatin1String("Pictures/")))
            ++pictures;
    const qsizetype objects = dropped.size() - pictures;
    QStringList what;
    if (pictures)
        what << (pictures == 1 ? QStringLiteral("1 picture") : QStringLiteral("%1 pictures").arg(pictures));
    if (objects)
        what << (objects == 1 ? QStringLiteral("1 embedded object") : QStringLiteral("%1 embedded objects").arg(objects));
    throw Failure(QStringLiteral("the office dropped %1 of this document; nothing was stored")
                      .arg(what.join(QStringLiteral(" and "))));
}

} // namespace package
