/*
 * Stores account records and prepares the signed-in user's organisation and folders. UserDefaults
 * holds one archived record per account, a second copy for the current user, and the name of the
 * last account; passwords are fetched from the keychain on loading. Saving the current user writes
 * both records and, for the live user object, publishes the change. The version check may rewrite
 * the records of accounts that have a database file.
 */
#include "Base/Tools/AppCenter.h"

#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/OrgMember.h"
#include "Base/Tools/AppUserChanges.h"
#include "Base/Tools/SafePath.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Keychain.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>

namespace {

// These fixed keys share one UserDefaults with the account records, whose key is the account name
// itself.
const QString CurrentUserKey = QStringLiteral("currentUser");
const QString LastAccountsKey = QStringLiteral("lastAccounts");
const QString CurrentVersionKey = QStringLiteral("currentVersion");
const QString CurrentVersion = QStringLiteral("1.2.1");

// Saving is silently skipped for a null user, or when convertNull reports the account or password,
// so the save methods give their caller no sign of it.
bool storable(const AppUserPtr& user)
{
    return user && !AppCenter::convertNull(user->account) && !AppCenter::convertNull(user->PW);
}

// A record that does not decode gives none, with a line naming the key.
AppUserPtr unarchive(const QString& key)
{
    UserDefaults& defaults = UserDefaults::standard();
    if (key.isEmpty() || !defaults.contains(key))
        return nullptr;
    AppUserPtr user = AppUser::unarchiveFromData(defaults.dataForKey(key));
    if (!user)
        TLOG_ERROR(QStringLiteral("stored account record %1 can't be read").arg(key.left(64)));
    return user;
}

// Used where the storage key is not the account name, so the account has to come from the record.
// With no kept password PW becomes empty.
void fillPassword(const AppUserPtr& user)
{
    if (user && !user->account.isEmpty()) {
        user->PW = Keychain::password(AppCenter::accountPasswordService(), user->account)
                       .value_or(QString());
    }
}

} // namespace

QString AppCenter::accountPasswordService()
{
    // Saving, loading and deleting all use this one name; changing it would leave passwords
    // already kept out of reach.
    return QStringLiteral("Tessel.account");
}

void AppCenter::addUserAccount(const AppUserPtr& user)
{
    if (!storable(user))
        return;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setValue(user->account, user->archivedData());
    // Records are saved again on every change of the signed-in user: a password he chose not
    // to keep must not come back with one of them.
    if (user->isRememberPW || user->isAutoLogin) {
        // A keychain failure is just logged: the record is already stored, and a later load gives
        // an empty password.
        if (!Keychain::setPassword(accountPasswordService(), user->account, user->PW))
            TLOG_WARN(QStringLiteral("password of %1 not kept").arg(user->account));
    } else {
        Keychain::deletePassword(accountPasswordService(), user->account);
    }
    defaults.synchronize();
}

void AppCenter::addCurrentUser(const AppUserPtr& user)
{
    if (!storable(user))
        return;
    // The current user lives in two records, one under the account and one under CurrentUserKey,
    // and both are written so that they agree.
    addUserAccount(user);
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setValue(CurrentUserKey, user->archivedData());
    defaults.synchronize();
    // Compares pointers, not accounts: another object for the same account is stored but publishes
    // nothing.
    if (user == appUser())
        AppUserChanges::publish(user);
}

AppUserPtr AppCenter::loadUserAccount(const QString& account) const
{
    AppUserPtr user = unarchive(account);
    if (user) {
        // The key names the account whatever the archive says.
        user->PW = Keychain::password(accountPasswordService(), account).value_or(QString());
    }
    return user;
}

AppUserPtr AppCenter::loadCurrentUser() const
{
    AppUserPtr user = unarchive(CurrentUserKey);
    fillPassword(user);
    return user;
}

void AppCenter::removeCurrentUser(const QString& account)
{
    // Only the account name is compared, so the record is read without fetching the password. When
    // another account is current, nothing is removed.
    const AppUserPtr current = unarchive(CurrentUserKey);
    if (current && current->account == account) {
        UserDefaults::standard().removeObjectForKey(CurrentUserKey);
        UserDefaults::standard().synchronize();
    }
}

void AppCenter::addLastUserAccount(const AppUserPtr& user)
{
    if (!user)
        return;
    UserDefaults& defaults = UserDefaults::standard();
    // Holds just the account name, so loadLastUserAccount depends on the full record saved by
    // addUserAccount and gives null once that is deleted.
    defaults.setValue(LastAccountsKey, user->account);
    defaults.synchronize();
}

AppUserPtr AppCenter::loadLastUserAccount() const
{
    UserDefaults& defaults = UserDefaults::standard();
    if (!defaults.contains(LastAccountsKey))
        return nullptr;
    return loadUserAccount(defaults.stringForKey(LastAccountsKey));
}

void AppCenter::removeAccouts(const QString& account)
{
    // One last account is remembered at a time, and its entry is dropped whatever name is passed.
    Q_UNUSED(account);
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.contains(LastAccountsKey)) {
        defaults.removeObjectForKey(LastAccountsKey);
        defaults.synchronize();
    }
}

void AppCenter::deleteUserAccount(const QString& account)
{
    // Removes the account's own record and kept password. The current-user copy and the
    // last-account entry have their own removers.
    if (account.isEmpty())
        return;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.removeObjectForKey(account);
    Keychain::deletePassword(accountPasswordService(), account);
    defaults.synchronize();
}

void AppCenter::clearDBserverAndUserDefualte(const QString& account)
{
    // Drops the database and the current and last markers; the account's own record and password
    // stay, so loadUserAccount can still find them.
    DBserver::sharedInstance().deleteDB(account);
    removeCurrentUser(account);
    removeAccouts(account);
}

void AppCenter::checkCurrentVersion()
{
    UserDefaults& defaults = UserDefaults::standard();
    // With no stored version, as on a first start, there is nothing to update. The test is for
    // inequality, so an older program started after a newer one also runs the update.
    if (defaults.contains(CurrentVersionKey) &&
        defaults.stringForKey(CurrentVersionKey) != CurrentVersion)
        updateDB();
    // Written after updateDB, so a run cut short leaves the old version in place and the update is
    // tried again at the next check.
    defaults.setValue(CurrentVersionKey, CurrentVersion);
    defaults.synchronize();
}

void AppCenter::updateDB()
{
    // Read once before the loop, to tell which account also has a current-user record.
    const AppUserPtr current = loadCurrentUser();
    const QString folder = Paths::documents() + QStringLiteral("/Nimbara");
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString entry = QDir(folder).relativeFilePath(path);
        TLOG_INFO(QStringLiteral("p = %1").arg(entry));
        if (!entry.endsWith(QLatin1String(".sqlite")) || !QFileInfo::exists(path))
            continue;
        // The account is the database's path relative to the folder without its suffix:
        // "abc.sqlite" gives "abc". It then serves as the record key, so names that
        // isSafeAccountName refuses are passed over.
        const QString account = entry.left(entry.lastIndexOf(QLatin1String(".sqlite")));
        TLOG_INFO(QStringLiteral("account = %1").arg(account));
        if (!SafePath::isSafeAccountName(account))
            continue;
        const AppUserPtr user = loadUserAccount(account);
        if (!user)
            continue;
        user->GroupsETag = QString();
        // For the current account both records have to be written, or loadCurrentUser would go on
        // returning the old GroupsETag.
        if (current && current->account == user->account)
            addCurrentUser(user);
        else
            addUserAccount(user);
    }
}

void AppCenter::choseCurrentOrg()
{
    const AppUserPtr user = appUser();
    if (!user)
        return;
    DBserver& store = DBserver::sharedInstance();
    // With no organisation chosen yet, the first in the store's sort order is taken, and orgId is
    // set before the membership look-up below uses it. A chosen organisation that the store
    // doesn't hold leaves the current one as it is.
    if (user->orgId.isEmpty()) {
        const QList<AppOrganizationPtr> orgs = store.loadMYOrgBySort();
        if (!orgs.isEmpty()) {
            setAppOrg(orgs.first());
            user->orgId = orgs.first()->orgId;
        }
    } else if (AppOrganizationPtr org = store.loadOrg(user->orgId)) {
        setAppOrg(org);
    }
    const OrgMemberPtr member = store.loadOrg_member(user->account, user->orgId);
    // Without a membership the call fields are emptied, so numbers from a previously chosen
    // organisation don't linger.
    user->toPhone = member ? member->toPhone : QString();
    user->callUserId = member ? member->callUserId : QString();
    user->answerPhone = member ? member->answerPhone : QString();
    // The user is the live object, so saving also publishes the new organisation and numbers.
    addCurrentUser(user);
}

void AppCenter::createFolderWhenFirstLogin(const QString& account)
{
    // The account becomes part of a path, so it is checked before anything changes: a refused name
    // leaves the current account and save path untouched. The log shows at most 64 characters of
    // it.
    if (!SafePath::isSafeAccountName(account)) {
        TLOG_ERROR(QStringLiteral("refused account folder for %1").arg(account.left(64)));
        return;
    }
    const QString root = Paths::appSupport() + QLatin1Char('/') + account;
    setCurrentAccount(account);
    setAccountSavePath(root);
    for (const char* folder :
         {"Images", "ChatImages", "Voice", "NimbaraFile", "Tessel_DB", "Avatar", "SmallAvatar"}) {
        createFolders(root + QLatin1Char('/') + QLatin1String(folder));
    }
    const QString scratch = root + QStringLiteral("/TempLogzip");
    // Leftovers are cleared on each call. removeRecursively handles a folder; if the path is a
    // plain file it does nothing, and the file removal after it does the work.
    if (QFileInfo::exists(scratch)) {
        QDir(scratch).removeRecursively();
        QFile::remove(scratch);
    }
}

void AppCenter::createFolders(const QString& path)
{
    // An existing path is left alone with its contents, so calling this at each login is harmless.
    if (path.isEmpty() || QFileInfo::exists(path))
        return;
    if (!Paths::makePrivateFolder(path))
        TLOG_ERROR(QStringLiteral("can't create folder %1").arg(path));
}
