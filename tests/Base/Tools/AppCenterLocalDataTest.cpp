// ctest-label: store
#include "Base/Tools/sqliteDB/StoreFixture.h"

#include "Base/Tools/sqliteDB/DBFileHealth.h"

#include <QtCore/QFile>

namespace {

const QString Phone = QStringLiteral("13911112222");

class AppCenterLocalDataTest : public StoreTest
{
protected:
    // Every tag gets its own non-empty value, so a cleared one is noticed. Registering the user
    // with AppCenter lets the tests load the account again and inspect the stored tags.
    AppUserPtr signIn()
    {
        const AppUserPtr me =
            useAccount(Phone, QStringLiteral("P-local"), QStringLiteral("pw"), [](AppUser& u) {
                u.account = Phone;
                u.eTag = QStringLiteral("e1");
                u.rootETag = QStringLiteral("r1");
                u.GroupsETag = QStringLiteral("g1");
                u.serviceETag = QStringLiteral("s1");
                u.adETag = QStringLiteral("a1");
                u.SessionLastAnchor = QStringLiteral("c1");
                u.FriendListLastAnchor = QStringLiteral("f1");
                u.PBRelationLastAnchor = QStringLiteral("b1");
                u.PhoneBookLastAnchor = QStringLiteral("p1");
            });
        AppCenter::sharedInstance().addCurrentUser(me);
        return me;
    }

    // Static and void because the fatal assertion returns from the function; a null user ends the
    // helper before it is dereferenced.
    static void expectTagsForgotten(const AppUserPtr& user)
    {
        ASSERT_TRUE(user);
        for (const QString* tag :
             {&user->eTag, &user->rootETag, &user->GroupsETag, &user->serviceETag, &user->adETag,
              &user->SessionLastAnchor, &user->FriendListLastAnchor, &user->PBRelationLastAnchor})
            EXPECT_TRUE(tag->isEmpty()) << tag->toStdString();
        // What the server holds of the uploaded phone book is no part of the file.
        EXPECT_EQ(user->PhoneBookLastAnchor, QStringLiteral("p1"));
    }

    // The file's first bytes overwritten: SQLite no longer knows it as a database.
    static void damageHeader(const QString& path)
    {
        // ReadWrite keeps the rest of the file. WriteOnly would truncate it, and SQLite accepts an
        // empty file as a new database, so only overwriting the 100-byte header counts as damage.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(100, 'x'));
    }
};

TEST_F(AppCenterLocalDataTest, ReplacedStoreForgetsTheTagsOfTheOldFileAndTellsOnce)
{
    AppCenter& center = AppCenter::sharedInstance();
    // Taking the notice also clears it, which removes one left pending by an earlier test.
    center.takeLocalDataNotice();
    const AppUserPtr me = signIn();
    const QString path = store().currentDBPath();
    // These rows identify the old file: an empty friend list later shows that a new one took its
    // place.
    ASSERT_TRUE(store().insertFriendInfoUseTransaction(manyFriends(3)));

    // A sound file selected again keeps its tags and tells nothing.
    store().selectDB(Phone);
    EXPECT_EQ(me->GroupsETag, QStringLiteral("g1"));
    EXPECT_FALSE(center.takeLocalDataNotice());

    // The store must let go of the file first, so that the next selectDB opens it from disk and
    // meets the damage.
    store().closeDB();
    damageHeader(path);
    store().selectDB(Phone);
    ASSERT_FALSE(store().currentDBPath().isEmpty());
    EXPECT_TRUE(store().getAllFriends().isEmpty()) << "the file was not replaced";
    expectTagsForgotten(me);
    // The tags must be gone from the stored copies too, not just from the object in memory.
    expectTagsForgotten(center.loadCurrentUser());
    expectTagsForgotten(center.loadUserAccount(Phone));
    EXPECT_TRUE(center.takeLocalDataNotice());
    EXPECT_FALSE(center.takeLocalDataNotice());
}

TEST_F(AppCenterLocalDataTest, ReplacedPlaceholderStoreTellsNothing)
{
    AppCenter& center = AppCenter::sharedInstance();
    center.takeLocalDataNotice();
    const AppUserPtr me = signIn();
    store().selectDB(DBserver::placeholderAccount());
    // Read while the placeholder store is open, so the damage hits that file and not the account's
    // own.
    const QString path = store().currentDBPath();
    store().closeDB();
    damageHeader(path);
    store().selectDB(DBserver::placeholderAccount());
    ASSERT_FALSE(store().currentDBPath().isEmpty());
    EXPECT_FALSE(center.takeLocalDataNotice());
    // The signed-in user's tags describe a different file and must survive, both in memory and
    // when loaded again.
    EXPECT_EQ(me->GroupsETag, QStringLiteral("g1"));
    EXPECT_EQ(center.loadUserAccount(Phone)->SessionLastAnchor, QStringLiteral("c1"));
}

} // namespace
