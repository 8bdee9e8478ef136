#pragma once

#include <QtCore/QString>
#include <memory>
#include <mutex>

class DBQueue;

// Finds an account's database file and opens the database queue for it.
class NBDBHelper
{
public:
    static NBDBHelper& shareInstance();

    // <Application Support>/Tessel/<currentAccount>/Tessel_DB/<account>.sqlite; empty when either
    // account is not usable as a file name.
    static QString dbPathWithAccount(const QString& account);

    // Drops the queue it held and opens a new one on the account's path (none when the file
    // can't be opened). Always true.
    bool setDBWithAccount(const QString& account);

    std::shared_ptr<DBQueue> dbQueue() const;
    void setDbQueue(std::shared_ptr<DBQueue> queue);

private:
    NBDBHelper() = default;
    NBDBHelper(const NBDBHelper&) = delete;
    NBDBHelper& operator=(const NBDBHelper&) = delete;

    mutable std::mutex m_mutex;
    std::shared_ptr<DBQueue> m_dbQueue;
};
