/*
 * Keeps handlers in lists by name and gives each a token, counted up from 1, by which it is
 * dropped again. One mutex guards both maps and the counter. A post copies the name's list under
 * the lock and calls the handlers after releasing it, so a handler may add, remove or post in turn
 * without a deadlock.
 */
#include "Platform/NotificationCenter.h"

#include <QtCore/QHash>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct Observer
{
    quint64 token = 0;
    NotificationCenter::Handler handler;
    // Cleared under the lock but read by post() without it, hence atomic.
    std::atomic<bool> active{true};
};

} // namespace

struct NotificationCenter::Private
{
    std::mutex mutex;
    quint64 nextToken = 1;
    QHash<QString, std::vector<std::shared_ptr<Observer>>> byName;
    // Leads from a token to its name, so that removal searches one list only.
    std::map<quint64, QString> names;
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: queue threads may still use it while the process ends.
    static NotificationCenter& center = *new NotificationCenter;
    return center;
}

NotificationCenter::NotificationCenter() : d(std::make_unique<Private>()) {}

NotificationCenter::~NotificationCenter() = default;

quint64 NotificationCenter::addObserver(const QString& name, Handler handler)
{
    auto observer = std::make_shared<Observer>();
    observer->handler = std::move(handler);
    std::lock_guard lock(d->mutex);
    observer->token = d->nextToken++;
    d->byName[name].push_back(observer);
    d->names.emplace(observer->token, name);
    return observer->token;
}

void NotificationCenter::removeObserver(quint64 token)
{
    std::lock_guard lock(d->mutex);
    auto it = d->names.find(token);
    if (it == d->names.end())
        return;
    auto list = d->byName.find(it->second);
    if (list != d->byName.end()) {
        auto& observers = list.value();
        for (auto o = observers.begin(); o != observers.end(); ++o) {
            if ((*o)->token == token) {
                (*o)->active = false;
                // The copy a running post holds keeps the observer alive past this; the cleared
                // flag is what stops its call.
                observers.erase(o);
                break;
            }
        }
        if (observers.empty())
            d->byName.erase(list);
    }
    d->names.erase(it);
}

void NotificationCenter::post(const QString& name, const QVariant& object,
                              const QVariantMap& userInfo)
{
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(d->mutex);
        auto it = d->byName.constFind(name);
        if (it == d->byName.constEnd())
            return;
        // An observer added from here on first hears the next post.
        targets = it.value();
    }
    const Notification notification{name, object, userInfo};
    for (const auto& observer : targets) {
        if (observer->active && observer->handler)
            observer->handler(notification);
    }
}
