#pragma once
// Calls back when the watched object receives one of the event types (the event goes on as usual).

#include <QEvent>
#include <QList>
#include <QObject>
#include <functional>

class EventWatcher : public QObject {
public:
    EventWatcher(QObject* parent, QList<QEvent::Type> types, std::function<void()> onEvent)
        : QObject(parent)
        , m_types(std::move(types))
        , m_onEvent(std::move(onEvent))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_types.contains(event->type()))
            m_onEvent();
        return QObject::eventFilter(watched, event);
    }

private:
    QList<QEvent::Type> m_types;
    std::function<void()> m_onEvent;
};
