#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>

// Runs operations on a thread pool of its own, at most maxConcurrent at a time. With a width of 1
// operations run one after another in the order they were added.
class OperationQueue
{
public:
    explicit OperationQueue(int maxConcurrent, const QString& name = {});
    ~OperationQueue(); // waits for every operation
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(std::function<void()> operation);
    void waitForAll();
    int maxConcurrent() const;
    QString name() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
