#pragma once
// Drag and clipboard items carried in one QMimeData: each private type holds the strings of the
// items that have one, one a line, in item order. Also who may hand us the private types of
// library resources and timeline items: only drags that started in this process.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class QMimeData;
class QObject;

// One item of a drag: a string per type.
class QVPasteboardItem {
public:
    // False for a string that cannot travel (one holding a line break).
    bool setString(const QString& string, const QString& type);
    QString stringForType(const QString& type) const { return m_strings.value(type); }
    QStringList types() const { return m_strings.keys(); }

private:
    QMap<QString, QString> m_strings;
};

void writePasteboardItems(QMimeData& data, const QList<QVPasteboardItem>& items);
// The string of that type of each item that has one, in item order.
QStringList stringsForType(const QString& type, const QMimeData& data);

// The types that only our own widgets may drop: library resources and timeline items.
bool isPrivateDragType(const QString& type);
// A drop may be taken when it offers one of `accepted`; a private type counts only when the drag
// came from this process (`source` is the dragging widget there, null for other programs).
bool dropOffersAcceptedType(const QMimeData& data, const QObject* source, const QStringList& accepted);
