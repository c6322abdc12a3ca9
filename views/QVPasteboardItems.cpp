/*
 * Packs pasteboard items into one QMimeData and reads them back. writePasteboardItems groups each
 * item's strings by type and joins them with line breaks, and stringsForType splits them apart
 * again. This is why setString refuses a string holding a line break. The drop check lets the
 * private types through only when a source widget is present.
 */
#include "views/QVPasteboardItems.h"

#include "model/QVBaseFunction.h"

#include <QMimeData>

bool QVPasteboardItem::setString(const QString& string, const QString& type)
{
    if (string.contains(QLatin1Char('\n')))
        return false;
    m_strings.insert(type, string);
    return true;
}

void writePasteboardItems(QMimeData& data, const QList<QVPasteboardItem>& items)
{
    // QMap keeps the types sorted, and each list grows in item order.
    QMap<QString, QStringList> byType;
    for (const QVPasteboardItem& item : items) {
        for (const QString& type : item.types())
            byType[type] << item.stringForType(type);
    }
    for (auto it = byType.cbegin(); it != byType.cend(); ++it)
        data.setData(it.key(), it.value().join(QLatin1Char('\n')).toUtf8());
}

QStringList stringsForType(const QString& type, const QMimeData& data)
{
    if (!data.hasFormat(type))
        return {};
    QStringList strings = QString::fromUtf8(data.data(type)).split(QLatin1Char('\n'));
    // Empty lines are dropped, so an item whose string was empty leaves no entry.
    strings.removeAll(QString());
    return strings;
}

bool isPrivateDragType(const QString& type)
{
    return type == QVBaseFunction::UTITypeForResourcePasteboard()
        || type == QVBaseFunction::UTITypeForTimelineItemsPasteboard();
}

bool dropOffersAcceptedType(const QMimeData& data, const QObject* source, const QStringList& accepted)
{
    for (const QString& type : accepted) {
        if (!data.hasFormat(type))
            continue;
        if (isPrivateDragType(type) && !source)
            continue;
        return true;
    }
    return false;
}
