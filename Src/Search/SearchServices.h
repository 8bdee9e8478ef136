#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <memory>

class AppUser;
using AppUserPtr = std::shared_ptr<AppUser>;

// What the global search asks of the session and the directory beyond the local data: the
// server's profile search, the phone-book relations, a contact's profile, the directory cache's
// user table and the conversation list. The windows use the shared instance; a test sets its own.
class SearchServices
{
public:
    using SearchUserBlock = std::function<void(bool ok, const QList<AppUserPtr>& users)>;
    using ResultBlock = std::function<void(bool ok)>;

    virtual ~SearchServices();

    // One page of 10 profiles whose name contains `name`, from `startIndex`; the block runs on
    // the main thread.
    virtual void searchUser(const QString& name, int startIndex, SearchUserBlock block);
    // Asks the server for the phone-book relations and stores them; the block runs on the main
    // thread.
    virtual void getPhoneBookRelation(ResultBlock block);
    // Loads a person's profile (by account or mobile number) into the store; the block runs on
    // the main thread.
    virtual void getPersonDetailInfo(const QString& accountOrMobile, ResultBlock block);
    // Adds or replaces users in the directory cache; with `refresh`, posts "tableRefresh".
    virtual void modifyUserInfoDic(const QList<AppUserPtr>& users, bool refresh);
    // Raises the conversation of `jid` to the top for now; its row.
    virtual qint64 temporarySetToTop(const QString& jid);

    // Not owned; none restores the built-in one. Main thread only.
    static SearchServices& shared();
    static void setShared(SearchServices* services);

    // The name as the profile search's table row carries it: a "," would start a new column.
    static QString searchTerm(const QString& text);
};
