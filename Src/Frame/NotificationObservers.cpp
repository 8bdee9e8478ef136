#include "Frame/NotificationObservers.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QThread>

NotificationObservers::NotificationObservers(QObject* owner) : m_owner(owner) {}

NotificationObservers::~NotificationObservers()
{
    removeAll();
}

void NotificationObservers::observe(const QString& name, NotificationCenter::Handler handler)
{
    QPointer<QObject> owner = m_owner;
    m_tokens.append(NotificationCenter::defaultCenter().addObserver(
        name, [owner, handler = std::move(handler)](const Notification& note) {
            if (!owner)
                return;
            if (QThread::currentThread() == owner->thread()) {
                handler(note);
                return;
            }
            QMetaObject::invokeMethod(
                owner.data(),
                [owner, handler, note] {
                    if (owner)
                        handler(note);
                },
                Qt::QueuedConnection);
        }));
}

void NotificationObservers::removeAll()
{
    for (quint64 token : m_tokens)
        NotificationCenter::defaultCenter().removeObserver(token);
    m_tokens.clear();
}
