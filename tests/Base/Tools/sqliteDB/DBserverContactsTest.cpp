// ctest-label: store
#include "StoreFixture.h"

#include "Base/Model/AppPhoneUser.h"

#include <QtCore/QDateTime>
#include <ctime>

namespace {

// The anchor is local time; fix the zone so that the expected text is known.
const bool kShanghaiTime = [] {
    // tzset reads TZ from the environment, so the variable has to be in place before the call. As
    // a namespace-scope initialiser this runs ahead of the tests.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    return true;
}();

// An empty name turns into "name " plus the number, so contact 201 is called "name 201". recordID
// and modifyDate stay unset; a test that needs them fills them in afterwards.
AppPhoneUserPtr contact(const QString& phone, const QString& profileId, quint64 relation,
                        qint64 flag, const QString& name = {})
{
    auto c = std::make_shared<AppPhoneUser>();
    c->mobilePhone = phone;
    c->profileId = profileId;
    c->relation = relation;
    c->flag = flag;
    c->name = name.isEmpty() ? QStringLiteral("name ") + phone : name;
    return c;
}

QStringList phones(const QList<AppPhoneUserPtr>& contacts)
{
    QStringList out;
    for (const auto& c : contacts)
        out.append(c->mobilePhone);
    return out;
}

} // namespace

// Seeds a phone book record, then sends relation data for the same number. The update overwrites
// name, profile and relation but has to leave the record ID and date alone.
TEST_F(StoreTest, PhoneRelationUpsertByNumber)
{
    ASSERT_TRUE(store().insertPhoneContactUseTransaction([] {
        auto c = contact(QStringLiteral("+86139"), {}, 5, 0, QStringLiteral("book name"));
        c->recordID = QStringLiteral("r1");
        c->modifyDate = QDateTime::fromSecsSinceEpoch(1000);
        return QList<AppPhoneUserPtr>{c};
    }()));
    ASSERT_TRUE(store().updatePhoneBookUserRelation(
        {contact(QStringLiteral("+86139"), QStringLiteral("P-1"), 0, 1, QStringLiteral("new")),
         contact(QStringLiteral("086139"), QStringLiteral("P-2"), 1, 0),
         contact(QStringLiteral("86139"), {}, 2, 0)}));
    // Numbers are matched as exact text: +86139 updates the seeded row, while 086139 and 86139
    // become rows of their own, 1 + 2 = 3.
    EXPECT_EQ(count(QStringLiteral("phone_contact")), 3);
    const QVariantMap row =
        sql(QStringLiteral("SELECT * FROM phone_contact WHERE _mobilePhone = '+86139'")).value(0);
    EXPECT_EQ(row.value(QStringLiteral("_recordID")), QStringLiteral("r1"));
    EXPECT_EQ(row.value(QStringLiteral("_modifyDate")).toDouble(), 1000.0);
    EXPECT_EQ(row.value(QStringLiteral("_name")), QStringLiteral("new"));
    EXPECT_EQ(row.value(QStringLiteral("_profileId")), QStringLiteral("P-1"));
    // The seeded relation was 5, so a 0 in the update is written as a value and not taken for
    // "unchanged".
    EXPECT_EQ(row.value(QStringLiteral("_relation")), 0);
    EXPECT_EQ(store().loadPhoneContactWithPhone(QStringLiteral("+86139")).keys(),
              QStringList{QStringLiteral("r1")});
    EXPECT_TRUE(store().updatePhoneBookUserRelation({}));
}

// The loop gives relations 0 and 4 the flag 0, relations 1, 3 and 5 the flag 1, and relation 2 the
// flag -1, which marks a removed row.
TEST_F(StoreTest, RelationFiltersAndUploadClosing)
{
    QList<AppPhoneUserPtr> all;
    for (quint64 relation = 0; relation <= 5; ++relation)
        all.append(contact(QStringLiteral("10%1").arg(relation),
                           QStringLiteral("P-%1").arg(relation), relation,
                           relation == 2 ? -1 : qint64(relation % 2)));
    ASSERT_TRUE(store().updatePhoneBookUserRelation(all));

    // Filters by relation alone: 5 is left out, while 102 stays in although its flag is -1.
    EXPECT_EQ(phones(store().getPhoneBookUsersWithRelation()),
              (QStringList{QStringLiteral("100"), QStringLiteral("101"), QStringLiteral("102"),
                           QStringLiteral("103"), QStringLiteral("104")}));
    EXPECT_EQ(store().getFullScaleContact().size(), 6);
    // Filters by flag alone: whatever differs from 0 is listed, so the removed 102 is reported
    // too.
    EXPECT_EQ(phones(store().getPartScaleContact()),
              (QStringList{QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103"),
                           QStringLiteral("105")}));

    // Closed once the server accepted the upload: removed rows go, the others are marked sent.
    ASSERT_TRUE(store().cleanAndRestorePhoneBookTable());
    EXPECT_EQ(count(QStringLiteral("phone_contact")), 5);
    EXPECT_EQ(count(QStringLiteral("phone_contact"), QStringLiteral("_flag <> 0")), 0);
    EXPECT_TRUE(store().getPartScaleContact().isEmpty());
}

// 201 and 202 both have an empty profile ID. A delete that matched on it without checking for
// empty would take 202 along with 201.
TEST_F(StoreTest, DroppingAContactWithoutAPlatformUserKeepsTheOthers)
{
    ASSERT_TRUE(store().updatePhoneBookUserRelation(
        {contact(QStringLiteral("201"), {}, 2, 0), contact(QStringLiteral("202"), {}, 2, 0),
         contact(QStringLiteral("203"), QStringLiteral("P-3"), 1, 0),
         contact(QStringLiteral("204"), QStringLiteral("P-4"), 1, 0)}));
    ASSERT_TRUE(store().deletePhoneBookUserRelation({contact(QStringLiteral("201"), {}, 2, 2)}));
    EXPECT_EQ(phones(store().getFullScaleContact()),
              (QStringList{QStringLiteral("202"), QStringLiteral("203"), QStringLiteral("204")}));

    // A drop that names only the platform user removes that user's row.
    ASSERT_TRUE(store().deletePhoneBookUserRelation({contact({}, QStringLiteral("P-3"), 1, 2)}));
    // One that names neither removes nothing.
    ASSERT_TRUE(store().deletePhoneBookUserRelation({contact({}, {}, 1, 2)}));
    EXPECT_EQ(phones(store().getFullScaleContact()),
              (QStringList{QStringLiteral("202"), QStringLiteral("204")}));
}

// The anchor is the newest modification date in the table. Rows without a date count as the epoch,
// which is 08:00 in Shanghai.
TEST_F(StoreTest, PhoneBookAnchor)
{
    // Empty table and relation rows only: the epoch, in local time.
    EXPECT_EQ(store().getPhoneNextAnchor(), QStringLiteral("1970-01-01 08:00:00"));
    ASSERT_TRUE(store().updatePhoneBookUserRelation({contact(QStringLiteral("1"), {}, 2, 0)}));
    EXPECT_EQ(store().getPhoneNextAnchor(), QStringLiteral("1970-01-01 08:00:00"));

    auto dated = contact(QStringLiteral("2"), {}, 2, 0);
    dated->recordID = QStringLiteral("r2");
    // The .9 s is cut off, not rounded up: 1700000000 is 22:13:20 UTC, 06:13:20 the next day in
    // Shanghai. The older date comes second in the batch, so the result depends on the value and
    // not on the order of writing.
    dated->modifyDate = QDateTime::fromMSecsSinceEpoch(1700000000900);
    auto older = contact(QStringLiteral("3"), {}, 2, 0);
    older->recordID = QStringLiteral("r3");
    older->modifyDate = QDateTime::fromSecsSinceEpoch(1600000000);
    ASSERT_TRUE(store().insertPhoneContactUseTransaction({dated, older}));
    EXPECT_EQ(store().getPhoneNextAnchor(), QStringLiteral("2023-11-15 06:13:20"));

    // Dates no calendar can hold are clamped instead of overflowing the conversion; texts that
    // read as NaN count as no date.
    const struct
    {
        // An SQL literal pasted into the INSERT: quoted entries are text, the others numbers.
        // 9e999 is too large for a double, so SQLite reads it as infinity.
        const char* stored;
        const char* anchor;
    } odd[] = {
        {"1e300", "9999-12-31 08:00:00"},  {"9e999", "9999-12-31 08:00:00"},
        {"'inf'", "9999-12-31 08:00:00"},  {"'nan'", "1970-01-01 08:00:00"},
        {"'-inf'", "1970-01-01 08:00:00"}, {"-1e300", "1970-01-01 08:00:00"},
        {"'x'", "1970-01-01 08:00:00"},
    };
    for (const auto& c : odd) {
        SCOPED_TRACE(c.stored);
        // The newest date wins, so a leftover 1e300 row would hide the results of the later cases.
        sql(QStringLiteral("DELETE FROM phone_contact"));
        sql(QStringLiteral("INSERT INTO phone_contact (_mobilePhone, _modifyDate) VALUES ('9', ") +
            QString::fromUtf8(c.stored) + QStringLiteral(")"));
        EXPECT_EQ(store().getPhoneNextAnchor(), QString::fromUtf8(c.anchor));
    }

    // Without the table there is no anchor.
    sql(QStringLiteral("DROP TABLE phone_contact"));
    // Empty text keeps a failed read apart from an empty table, which gives the epoch.
    EXPECT_EQ(store().getPhoneNextAnchor(), QString());
    EXPECT_FALSE(store().updatePhoneBookUserRelation({contact(QStringLiteral("1"), {}, 2, 0)}));
}
