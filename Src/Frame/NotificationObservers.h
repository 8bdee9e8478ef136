#pragma once

#include "Platform/NotificationCenter.h"

#include <QtCore/QList>
#include <QtCore/QPointer>

class QObject;

// The observers of one window or controller on the default centre. Handlers run on the owner's
// thread: a post from another thread is queued there, and dropped once the owner is gone. Every
// observer is removed when this object goes.
class NotificationObservers
{
public:
    explicit NotificationObservers(QObject* owner);
    ~NotificationObservers();
    NotificationObservers(const NotificationObservers&) = delete;
    NotificationObservers& operator=(const NotificationObservers&) = delete;

    void observe(const QString& name, NotificationCenter::Handler handler);
    void removeAll();

private:
    QPointer<QObject> m_owner;
    QList<quint64> m_tokens;
};
