#pragma once

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBQueue.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Tools/sqliteDB/NBDBHelper.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

// A signed-in user "alice" (profile id "P-me", JID "me@q") with her account folder made and her
// database selected.
class StoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(Paths::appSupport()).removeRecursively();
        // As a sign-out leaves it: nothing an earlier test's session noted is owed to this store.
        DBserver::dropOwedServerNewest();
        makeAccountFolder(QStringLiteral("alice"));
        auto me = std::make_shared<AppUser>();
        me->profileId = QStringLiteral("P-me");
        me->account = me->profileId;
        me->Jid = QStringLiteral("me@q");
        AppCenter::sharedInstance().setAppUser(me);
        AppCenter::sharedInstance().setExternalNameDic({});
        AppCenter::sharedInstance().setCurrentAccount(QStringLiteral("alice"));
        store().selectDB(QStringLiteral("alice"));
        ASSERT_FALSE(store().currentDBPath().isEmpty());
    }

    void TearDown() override
    {
        Log::setSink({});
        store().closeDB();
    }

    static DBserver& store() { return DBserver::sharedInstance(); }

    static QString dbFolder(const QString& account)
    {
        return Paths::appSupport() + QLatin1Char('/') + account + QStringLiteral("/Tessel_DB");
    }

    static void makeAccountFolder(const QString& account) { QDir().mkpath(dbFolder(account)); }

    // Runs SQL directly on the current database (fixtures and checks).
    static QList<QVariantMap> sql(const QString& statement, const QVariantList& args = {})
    {
        QList<QVariantMap> rows;
        EXPECT_TRUE(
            store().inDatabase([&](DBConnection& db) { rows = db.query(statement, args); }));
        return rows;
    }

    static qint64 count(const QString& table, const QString& where = {},
                        const QVariantList& args = {})
    {
        const QString statement = QStringLiteral("SELECT COUNT(*) AS n FROM ") + table +
                                  (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where);
        const QList<QVariantMap> rows = sql(statement, args);
        return rows.isEmpty() ? -1 : rows.first().value(QStringLiteral("n")).toLongLong();
    }

    // Overwrites the last `fraction` of a closed database file, where the rows written last lie.
    static void damageTail(const QString& path, double fraction)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 pages = f.size() / 4096;
        const qint64 first = pages - qint64(double(pages) * fraction);
        ASSERT_GT(first, 8);
        f.seek(first * 4096);
        f.write(QByteArray((pages - first) * 4096, '\x5a'));
    }

    static QList<AppUserPtr> manyFriends(int n)
    {
        QList<AppUserPtr> friends;
        for (int i = 0; i < n; ++i) {
            auto u = std::make_shared<AppUser>();
            u->profileId = QStringLiteral("F-%1").arg(i);
            u->nickName = QString(300, QLatin1Char('f'));
            friends.append(u);
        }
        return friends;
    }

    // Collects log lines while the test runs.
    void captureLog()
    {
        Log::setSink([this](LogLevel level, const QString& line) {
            std::lock_guard lock(m_logMutex);
            m_log.append({level, line});
        });
    }

    bool logged(LogLevel level, const QString& part)
    {
        std::lock_guard lock(m_logMutex);
        for (const auto& entry : std::as_const(m_log)) {
            if (entry.first == level && entry.second.contains(part))
                return true;
        }
        return false;
    }

    static AppUserPtr user(const QString& profileId, const QString& name = {},
                           const QString& jid = {})
    {
        auto u = std::make_shared<AppUser>();
        u->profileId = profileId;
        u->account = profileId;
        u->nickName = name;
        u->Jid = jid.isEmpty() ? profileId + QStringLiteral("@q") : jid;
        return u;
    }

    // `phone`'s account as a sign-in takes it: its folder made, its user (profile id, JID, phone
    // and password, then what `more` fills in) the signed-in user and its store selected.
    static AppUserPtr useAccount(const QString& phone, const QString& profileId,
                                 const QString& password,
                                 const std::function<void(AppUser&)>& more = {})
    {
        makeAccountFolder(phone);
        AppUserPtr me = user(profileId);
        me->accountPhone = phone;
        me->PW = password;
        if (more)
            more(*me);
        AppCenter::sharedInstance().setAppUser(me);
        AppCenter::sharedInstance().setCurrentAccount(phone);
        store().selectDB(phone);
        return me;
    }

private:
    std::mutex m_logMutex;
    QList<std::pair<LogLevel, QString>> m_log;
};
