#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>

class QObject;

// A queue of work. main() is the Qt main thread's event loop; a labelled queue is a serial queue
// with a thread and event loop of its own; global() runs work concurrently on a thread pool. sync()
// onto the queue that is already running the caller would deadlock: it aborts in debug builds, and
// logs an error and runs the work directly in release builds.
class DispatchQueue
{
public:
    static DispatchQueue& main();
    static DispatchQueue& global();

    explicit DispatchQueue(const QString& label);
    ~DispatchQueue(); // runs what was queued before, then stops the thread
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    void async(std::function<void()> work);
    void sync(const std::function<void()>& work);
    void after(int milliseconds, std::function<void()> work);

    bool isCurrent() const;
    // A QObject living on the queue's thread: parent for sockets and timers.
    QObject* context() const;
    QString label() const;

    struct Private;

private:
    enum class Kind { Main, Serial, Concurrent };
    DispatchQueue(Kind kind, const QString& label);

    std::unique_ptr<Private> d;
};
