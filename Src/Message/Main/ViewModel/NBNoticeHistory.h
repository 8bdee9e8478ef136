#pragma once

#include <QtCore/QString>
#include <functional>

// The server's notice history as the notice view model needs it. One process-wide instance is
// installed by the server-request layer; without one every request fails. Completions may come
// on any thread.
class NBNoticeHistory
{
public:
    using Done = std::function<void(bool ok)>;
    using Newest = std::function<void(bool ok, qint64 sequence)>;

    virtual ~NBNoticeHistory() = default;

    // Fetches the notices of `role` ("receiver" or "sender") in the range "[first,last]" and
    // stores them before `done` runs.
    virtual void getRNRecordWithRole(const QString& role, const QString& sequences, Done done) = 0;
    virtual void getMaxRNRNoticeSequenceWithRole(const QString& role, Newest done) = 0;

    // Not owned; null removes it.
    static void setShared(NBNoticeHistory* history);
    static NBNoticeHistory* shared();
};
