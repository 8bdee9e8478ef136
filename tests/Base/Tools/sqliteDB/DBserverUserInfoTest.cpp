// ctest-label: store
#include "StoreFixture.h"

namespace {

// The result supplies both texts and keys: AwkwardTextsRoundTripByteForByte builds profile ids
// from the first 40 characters of each entry, so those prefixes must stay distinct or two entries
// would share a row and its final count would fail.
QStringList awkwardTexts()
{
    // The entries cover quotes of both kinds, SQL and LIKE metacharacters, a backslash, an
    // embedded NUL, surrogate pairs and size. The NUL text passes its length of 10 because
    // fromUtf8 would otherwise stop after "nul". The last one has 1 << 20 = 1,048,576 characters
    // of three UTF-8 bytes each, so about 3 MB reach the database.
    return {QStringLiteral("O'Brien"),
            QStringLiteral("a\"b'; DROP TABLE user_info; --"),
            QStringLiteral("100% _under_score_ \\ back"),
            QString::fromUtf8("nul\0inside", 10),
            QStringLiteral("emoji 😀👍🏽"),
            QStringLiteral("中文名字"),
            QString(1 << 20, QChar(0x4E2D))};
}

} // namespace

// The second write must find the key and update by it, not by row, which is why a duplicate row is
// planted between the two writes.
TEST_F(StoreTest, UserUpsertUpdatesEveryRowOfTheKeyOrInsertsOne)
{
    // School, sex and tag are set here only so that the second record, which leaves them at their
    // defaults, has something to clear.
    AppUserPtr u = user(QStringLiteral("P-1"), QStringLiteral("first"));
    u->school = QStringLiteral("school");
    u->sex = 1;
    u->eTag = QStringLiteral("t1");
    ASSERT_TRUE(store().insertUserInfo(u));
    EXPECT_EQ(count(QStringLiteral("user_info"), QStringLiteral("_profileId = 'P-1'")), 1);

    // A second row of the same key (nothing in the schema prevents it) is updated as well.
    sql(QStringLiteral("INSERT INTO user_info (_profileId, _name, _soundNotice) VALUES ('P-1', "
                       "'dup', 7)"));
    AppUserPtr v = user(QStringLiteral("P-1"), QStringLiteral("second"), QStringLiteral("new@q"));
    v->isActive = false;
    ASSERT_TRUE(store().insertUserInfo(v));
    // Ordering by _id puts the row written by the store at index 0 and the planted duplicate at
    // index 1; the settings checks at the end rely on that.
    const QList<QVariantMap> rows =
        sql(QStringLiteral("SELECT * FROM user_info WHERE _profileId = 'P-1' ORDER BY _id"));
    ASSERT_EQ(rows.size(), 2);
    for (const QVariantMap& row : rows) {
        EXPECT_EQ(row.value(QStringLiteral("_name")), QStringLiteral("second"));
        EXPECT_EQ(row.value(QStringLiteral("_jid")), QStringLiteral("new@q"));
        // Texts the record leaves empty replace the stored ones as empty texts.
        EXPECT_EQ(row.value(QStringLiteral("_school")), QStringLiteral(""));
        // Numbers follow the same rule as texts: the stored 1 becomes the default 0 of the new
        // record, so an update replaces the whole profile instead of merging it.
        EXPECT_EQ(row.value(QStringLiteral("_sex")), 0);
        EXPECT_EQ(row.value(QStringLiteral("_isActive")), 0);
        EXPECT_EQ(row.value(QStringLiteral("_eTag")), QStringLiteral(""));
    }
    // Settings columns are never written.
    EXPECT_EQ(rows.at(1).value(QStringLiteral("_soundNotice")), 7);
    // An invalid value stands for NULL: the first insert left the column out, rather than writing
    // a 0 that would look like a chosen setting.
    EXPECT_FALSE(rows.at(0).value(QStringLiteral("_soundNotice")).isValid());
    // Writing must leave the caller's record as it was.
    EXPECT_EQ(v->nickName, QStringLiteral("second"));
}

TEST_F(StoreTest, AwkwardTextsRoundTripByteForByte)
{
    for (const QString& text : awkwardTexts()) {
        SCOPED_TRACE(text.left(20).toStdString());
        // The prefix keeps the key short even for the text of a million characters, while quotes,
        // the NUL and the emoji still pass through the key comparison.
        const QString id = QStringLiteral("P-") + text.left(40);
        AppUserPtr u = user(id, text, QStringLiteral("j-") + text.left(64));
        u->homeAddress = text;
        ASSERT_TRUE(store().insertUserInfo(u));
        const AppUserPtr back = store().loadUserInfo(id);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->nickName, text);
        EXPECT_EQ(back->homeAddress, text);
        EXPECT_EQ(back->profileId, id);
        // A separate lookup by JID shows that this column, too, matches awkward texts when they
        // are used as a search value.
        EXPECT_TRUE(store().loadUserInfoWithJid(QStringLiteral("j-") + text.left(64)));
        // The key exists by now, so this write takes the update path with the same awkward
        // characters; the count below would be 2 if the key had failed to match itself.
        ASSERT_TRUE(store().insertUserInfo(user(id, text + QStringLiteral("!"))));
        EXPECT_EQ(store().loadUserInfo(id)->nickName, text + QStringLiteral("!"));
        // The id is bound, not spliced into the condition, because it may contain quotes.
        EXPECT_EQ(count(QStringLiteral("user_info"), QStringLiteral("_profileId = ?"), {id}), 1);
    }
    // Three users are in the table before the test begins, so seven texts give 3 + 7 = 10 rows.
    EXPECT_EQ(count(QStringLiteral("user_info")), 3 + awkwardTexts().size());
}

// Both batch methods insert unknown profiles and skip known ones, unlike insertUserInfo, which
// replaces the stored values.
TEST_F(StoreTest, SummaryAndFriendListsNeverOverwriteAStoredUser)
{
    AppUserPtr full = user(QStringLiteral("P-1"), QStringLiteral("full"));
    full->portrait = QStringLiteral("old.png");
    ASSERT_TRUE(store().insertUserInfo(full));

    AppUserPtr newer = user(QStringLiteral("P-1"), QStringLiteral("summary"));
    newer->portrait = QStringLiteral("new.png");
    // Each batch pairs the stored P-1 with an unknown user. A true result therefore means that a
    // skipped record is no failure and does not stop the records after it.
    ASSERT_TRUE(store().insertUserInfoSummaryUseTransaction({newer, user(QStringLiteral("P-2"))}));
    ASSERT_TRUE(
        store().insertTemporaryUserInfoUseTransaction({newer, user(QStringLiteral("P-3"))}));
    EXPECT_EQ(store().loadUserInfo(QStringLiteral("P-1"))->nickName, QStringLiteral("full"));
    EXPECT_EQ(store().loadUserInfo(QStringLiteral("P-1"))->portrait, QStringLiteral("old.png"));
    EXPECT_TRUE(store().loadUserInfo(QStringLiteral("P-2")));
    EXPECT_TRUE(store().loadUserInfo(QStringLiteral("P-3")));

    // Empty lists write nothing and succeed.
    const qint64 rows = count(QStringLiteral("user_info"));
    EXPECT_TRUE(store().insertUserInfoUseTransaction({}));
    EXPECT_TRUE(store().insertTemporaryUserInfoUseTransaction({}));
    EXPECT_EQ(count(QStringLiteral("user_info")), rows);
}

// A batch is all or nothing. P-1 comes before the refused record, so it has already been inserted
// when the failure happens and can only vanish through a rollback of the whole transaction.
TEST_F(StoreTest, BatchWithAFailingStatementStoresNothing)
{
    // A trigger makes the write of one record fail in the middle of the batch.
    sql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON user_info WHEN NEW._profileId = "
                       "'P-bad' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const qint64 before = count(QStringLiteral("user_info"));
    // RAISE(ABORT) undoes just the statement that fired the trigger and leaves the transaction
    // open, so the store itself has to roll back the insert of P-1.
    EXPECT_FALSE(store().insertUserInfoUseTransaction(
        {user(QStringLiteral("P-1")), user(QStringLiteral("P-bad")), user(QStringLiteral("P-3"))}));
    EXPECT_EQ(count(QStringLiteral("user_info")), before);
    EXPECT_FALSE(store().loadUserInfo(QStringLiteral("P-1")));

    // The connection is usable afterwards and a clean batch commits.
    EXPECT_TRUE(store().insertUserInfoUseTransaction(
        {user(QStringLiteral("P-1")), user(QStringLiteral("P-3"))}));
    // The trigger is still in place but matches neither key, and a transaction left open by the
    // failed batch would have made this one fail.
    EXPECT_EQ(count(QStringLiteral("user_info")), before + 2);
}

TEST_F(StoreTest, UserLookupsAndDeletes)
{
    AppUserPtr u = user(QStringLiteral("P-1"), QStringLiteral("one"), QStringLiteral("one@q"));
    u->accountPhone = QStringLiteral("+8613800000000");
    ASSERT_TRUE(store().insertUserInfo(u));

    // The phone number is compared as a whole text: with its plus sign it finds the user, without
    // it nothing.
    EXPECT_EQ(store().loadUserInfoWithAccountPhone(QStringLiteral("+8613800000000"))->profileId,
              QStringLiteral("P-1"));
    EXPECT_FALSE(store().loadUserInfoWithAccountPhone(QStringLiteral("8613800000000")));
    EXPECT_FALSE(store().loadUserInfo(QStringLiteral("unknown")));
    // A null key gives an empty pointer, just like an unknown one.
    EXPECT_FALSE(store().loadUserInfo(QString()));
    // The three users present from the start and P-1 make four.
    EXPECT_EQ(store().loadAllUserInfo().size(), 4);

    EXPECT_TRUE(store().updateUserInfoEtag(QStringLiteral("tag-2"), QStringLiteral("P-1")));
    EXPECT_EQ(store().loadUserInfo(QStringLiteral("P-1"))->eTag, QStringLiteral("tag-2"));
    // Updating the tag of an unknown profile reports false and must not create a row for it, which
    // the count below confirms.
    EXPECT_FALSE(store().updateUserInfoEtag(QStringLiteral("tag"), QStringLiteral("unknown")));
    EXPECT_EQ(count(QStringLiteral("user_info"), QStringLiteral("_eTag = 'tag'")), 0);

    // Deleting takes a JID, not a profile id, and succeeds even when no row matches. A true result
    // therefore doesn't prove that a user existed.
    EXPECT_TRUE(store().deleteUserInfo(QStringLiteral("nobody@q")));
    EXPECT_TRUE(store().deleteUserInfo(QStringLiteral("one@q")));
    EXPECT_FALSE(store().loadUserInfo(QStringLiteral("P-1")));

    // From here the count runs 3 + 2 = 5, then 3 after the two deletions; deleting type 4 removes
    // one of the initial users and leaves 2.
    ASSERT_TRUE(store().insertUserInfoUseTransaction(
        {user(QStringLiteral("P-2")), user(QStringLiteral("P-3"))}));
    EXPECT_TRUE(store().deleteUserInfoByProfileID(QStringLiteral("P-2")));
    EXPECT_TRUE(store().deleteUserInfoUseTransaction({user(QStringLiteral("P-3"))}));
    EXPECT_TRUE(store().deleteAllUserInfoByType(4));
    EXPECT_EQ(count(QStringLiteral("user_info")), 2);
}

TEST_F(StoreTest, PresenceRoundTrip)
{
    // A presence text holds four comma-separated fields. Numbers are read from their leading part:
    // " -2" gives -2, "7z" gives 7 and "x" gives 0. Missing fields become 0 or an empty text, and
    // fields after the fourth are dropped.
    const struct
    {
        const char* text;
        int phoneOnline;
        const char* device;
        int pcOnline;
        const char* status;
        // The text is rebuilt from the columns, so it differs from the input wherever parsing
        // normalised a field.
        const char* readBack;
    } cases[] = {
        {"1,iPhone 15,0,away", 1, "iPhone 15", 0, "away", "1,iPhone 15,0,away"},
        {"x,dev,1,online", 0, "dev", 1, "online", "0,dev,1,online"},
        {" -2,dev,7z,s,extra,more", -2, "dev", 7, "s", "-2,dev,7,s"},
        {"1,dev", 1, "dev", 0, "", "1,dev,0,"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gets its own JID, c0@q to c3@q; the update check after the loop reuses c0@q.
        const QString jid = QStringLiteral("c%1@q").arg(n++);
        ASSERT_TRUE(store().insertPresenceInfo(QString::fromUtf8(c.text), jid));
        // With no row, value(0) yields an empty map, so the comparisons fail instead of the index
        // running out of range.
        const QVariantMap row =
            sql(QStringLiteral("SELECT * FROM presence_info WHERE _userJID = ?"), {jid}).value(0);
        EXPECT_EQ(row.value(QStringLiteral("_isPhoneOnline")), c.phoneOnline);
        EXPECT_EQ(row.value(QStringLiteral("_phoneType")), QString::fromUtf8(c.device));
        EXPECT_EQ(row.value(QStringLiteral("_isPcOnline")), c.pcOnline);
        EXPECT_EQ(row.value(QStringLiteral("_pcStatus")), QString::fromUtf8(c.status));
        // This also tells an empty text from NULL: "1,dev" must read back as "1,dev,0,", whereas a
        // NULL status would end in "(null)".
        EXPECT_EQ(store().getAllPresence().value(jid), QString::fromUtf8(c.readBack));
    }
    // A second write of one JID updates its row.
    ASSERT_TRUE(store().insertPresenceInfo(QStringLiteral("0,,1,busy"), QStringLiteral("c0@q")));
    EXPECT_EQ(count(QStringLiteral("presence_info"), QStringLiteral("_userJID = 'c0@q'")), 1);
    EXPECT_EQ(store().getAllPresence().value(QStringLiteral("c0@q")), QStringLiteral("0,,1,busy"));

    // A NULL text column prints as "(null)".
    sql(QStringLiteral("INSERT INTO presence_info (_userJID, _isPhoneOnline, _isPcOnline) VALUES "
                       "('n@q', 1, 0)"));
    EXPECT_EQ(store().getAllPresence().value(QStringLiteral("n@q")),
              QStringLiteral("1,(null),0,(null)"));
}

TEST_F(StoreTest, MembersOfAnOrganisation)
{
    // m3 belongs to another organisation although its user is stored as well, so it shows that
    // both queries filter by _orgId.
    sql(QStringLiteral("INSERT INTO org_member (_memberId, _orgId, _profileId, _email) VALUES "
                       "('m1', 'o1', 'P-1', 'office@o1'), ('m2', 'o1', 'P-2', ''), "
                       "('m3', 'o2', 'P-3', '')"));
    AppUserPtr watch = user(QStringLiteral("P-2"), QStringLiteral("watch"));
    // A userType of 1 marks the watch user that loadContactUsersBYOrgID leaves out and
    // loadContactUsersWithWatchUser keeps.
    watch->userType = 1;
    AppUserPtr one = user(QStringLiteral("P-1"), QStringLiteral("one"));
    one->email = QStringLiteral("me@home");
    ASSERT_TRUE(store().insertUserInfoUseTransaction({one, watch, user(QStringLiteral("P-3"))}));

    const QList<AppUserPtr> all = store().loadContactUsersWithWatchUser(QStringLiteral("o1"));
    ASSERT_EQ(all.size(), 2);
    // The user records set no member id, so this value can only come from the org_member row
    // joined to the user.
    EXPECT_EQ(all.at(0)->memberId, QStringLiteral("m1"));
    const QList<AppUserPtr> people = store().loadContactUsersBYOrgID(QStringLiteral("o1"));
    ASSERT_EQ(people.size(), 1);
    EXPECT_EQ(people.at(0)->profileId, QStringLiteral("P-1"));
}
