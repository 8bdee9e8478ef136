#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>
#include <functional>
#include <memory>

struct Notification
{
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

// Observers by notification name. post() delivers synchronously on the posting thread, to the
// observers in the order they were added.
class NotificationCenter
{
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    quint64 addObserver(const QString& name, Handler handler);
    // A post already under way on another thread skips the handler from then on.
    void removeObserver(quint64 token);
    void post(const QString& name, const QVariant& object = {}, const QVariantMap& userInfo = {});

private:
    struct Private;
    std::unique_ptr<Private> d;
};
