/*
 * Keeps phone-book contacts and their relation to platform users in phone_contact. Rows are
 * written by two keys: the phone-book import upserts by _recordID, the relation update by
 * _mobilePhone. _flag marks rows that an upload has still to carry: getPartScaleContact reads the
 * marked ones, and the cleanAndRestore methods settle them afterwards by deleting rows at -1 and
 * setting the others to 0. The newest _modifyDate serves as the anchor text of getPhoneNextAnchor.
 */
#include "Base/Model/AppPhoneUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Log.h"

#include <QtCore/QDateTime>

namespace {

// Several SQL texts below write the name out as well.
const QString kPhoneContact = QStringLiteral("phone_contact");

// Seconds with the milliseconds as a fraction: 1500 ms becomes 1.5. An invalid date gives a null
// value, which keeps it apart from 1970, stored as 0.0. getPhoneNextAnchor reads the column back
// in this unit.
QVariant secondsOrNull(const QDateTime& date)
{
    return date.isValid() ? QVariant(double(date.toMSecsSinceEpoch()) / 1000.0) : QVariant();
}

} // namespace

// _recordID and _modifyDate are left out of the columns on purpose of the key: the update finds
// rows by number and does not supply either value.
bool DBserver::writePhoneRelation(DBConnection& db, const AppPhoneUser& contact)
{
    return db.upsert(kPhoneContact, {QStringLiteral("_mobilePhone")}, {contact.mobilePhone},
                     {QStringLiteral("_name"), QStringLiteral("_profileId"),
                      QStringLiteral("_nbname"), QStringLiteral("_portrait"),
                      QStringLiteral("_sex"), QStringLiteral("_relation"), QStringLiteral("_flag")},
                     DBConnection::recordTexts({contact.name, contact.profileId, contact.nbname,
                                                contact.portrait, contact.sex, contact.relation,
                                                contact.flag})) != DBConnection::Upserted::Failed;
}

bool DBserver::updatePhoneBookUserRelation(const QList<AppPhoneUserPtr>& contacts)
{
    // One transaction: a relation list costs one commit, and a failure leaves the table as it was.
    return batch(contacts.size(), [&](DBConnection& db, qsizetype i) {
        // Checking at the first entry is enough for the whole batch; an empty list does not get
        // here.
        if (i == 0 && !db.tableExists(kPhoneContact))
            return false;
        return !contacts.at(i) || writePhoneRelation(db, *contacts.at(i));
    });
}

bool DBserver::deletePhoneBookUserRelation(const QList<AppPhoneUserPtr>& contacts)
{
    return batch(contacts.size(), [&](DBConnection& db, qsizetype i) {
        const AppPhoneUserPtr& contact = contacts.at(i);
        if (!contact)
            return true;
        // By the number, the key the relation upsert uses: contacts without a platform user
        // all share an empty profile id.
        bool ok = true;
        // The number comes first and the profile id is only the fallback. With neither there is
        // nothing to find the row by, so the entry counts as done without a delete or a log line.
        if (!contact->mobilePhone.isEmpty())
            ok = deleteRows(db, kPhoneContact, QStringLiteral("_mobilePhone = ?"),
                            {contact->mobilePhone});
        else if (!contact->profileId.isEmpty())
            ok = deleteRows(db, kPhoneContact, QStringLiteral("_profileId = ?"),
                            {contact->profileId});
        else
            return true;
        if (ok)
            TLOG_INFO(QStringLiteral("delete friend : ") + contact->name);
        return ok;
    });
}

// The where text goes into the SQL as it is, so pass fixed conditions and put values in args, in
// the order of their question marks. An empty where reads the whole table.
QList<AppPhoneUserPtr> DBserver::loadPhoneContacts(const QString& where, const QVariantList& args)
{
    QList<AppPhoneUserPtr> contacts;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kPhoneContact))
            return;
        const QList<QVariantMap> rows =
            db.query(QStringLiteral("SELECT * FROM phone_contact") %
                         (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
                     args);
        for (const QVariantMap& row : rows)
            contacts.append(AppPhoneUser::initWithUserInfoResultRow(row));
    });
    return contacts;
}

QList<AppPhoneUserPtr> DBserver::getPhoneBookUsersWithRelation()
{
    // In SQL a NULL is not unequal to anything, so rows whose _relation is NULL are left out too.
    return loadPhoneContacts(QStringLiteral("_relation <> ?"), {int(AppPhoneUser::NoRelation)});
}

QList<AppPhoneUserPtr> DBserver::getFullScaleContact()
{
    return loadPhoneContacts({}, {});
}

QList<AppPhoneUserPtr> DBserver::getPartScaleContact()
{
    return loadPhoneContacts(QStringLiteral("_flag <> ?"), {0});
}

bool DBserver::cleanAndRestorePhoneBookTable()
{
    bool ok = false;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kPhoneContact))
            return;
        // The delete must run first: the update turns every remaining mark into 0, and a row at -1
        // would then survive as an ordinary contact. Flags -1, 0, 1 end up as 0, 0. Both
        // statements share one transaction.
        ok = db.transaction([&] {
            return db.exec(QStringLiteral("DELETE FROM phone_contact WHERE _flag = ?"),
                           {qint64(-1)}) &&
                   db.exec(QStringLiteral("UPDATE phone_contact SET _flag = ? WHERE _flag <> ?"),
                           {qint64(0), qint64(0)});
        });
    });
    return ok;
}

// Settles only the contacts an upload carried, and only while their mark is unchanged. If a
// contact went up with flag 1 and its row has since become -1, the condition no longer matches and
// the row keeps -1 for the next round.
bool DBserver::cleanAndRestorePhoneBookTable(const QList<AppPhoneUserPtr>& carried)
{
    // Null and unmarked contacts are dropped beforehand, so the batch can dereference each entry
    // without a test.
    QList<AppPhoneUserPtr> marked;
    for (const AppPhoneUserPtr& contact : carried) {
        if (contact && contact->flag != 0)
            marked.append(contact);
    }
    // The contact's row as the upload read it: same record and number, and still its mark.
    const QString same = QStringLiteral("COALESCE(_recordID, '') = ? AND COALESCE(_mobilePhone, "
                                        "'') = ? AND _flag = ?");
    return batch(marked.size(), [&](DBConnection& db, qsizetype i) {
        if (i == 0 && !db.tableExists(kPhoneContact))
            return false;
        const AppPhoneUser& contact = *marked.at(i);
        // A relation row has no record id: read back as a null text, which would bind as NULL
        // and match nothing.
        const QVariantList args =
            DBConnection::recordTexts({contact.recordID, contact.mobilePhone, contact.flag});
        if (contact.flag == -1)
            return db.exec(QStringLiteral("DELETE FROM phone_contact WHERE ") + same, args);
        // The new flag goes in front because its question mark comes before the three in the
        // condition.
        return db.exec(QStringLiteral("UPDATE phone_contact SET _flag = ? WHERE ") + same,
                       QVariantList{qint64(0)} + args);
    });
}

// A missing table gives an empty string. A table without dates gives the text for 1970 instead, as
// MAX is then NULL and reads as 0.
QString DBserver::getPhoneNextAnchor()
{
    bool hasTable = false;
    double seconds = 0.0;
    inDatabase([&](DBConnection& db) {
        hasTable = db.tableExists(kPhoneContact);
        if (hasTable)
            seconds =
                db.scalar(QStringLiteral("SELECT MAX(_modifyDate) FROM phone_contact")).toDouble();
    });
    if (!hasTable)
        return {};
    // A stored value is whatever an older client or a damaged row left: keep it inside the years
    // a calendar can show (NaN and dates before 1970 count as no date).
    constexpr double latest = 253402214400.0; // 9999-12-31T00:00:00Z
    // Written as a negation because NaN fails every comparison: seconds <= 0.0 would let it
    // through.
    if (!(seconds > 0.0))
        seconds = 0.0;
    else if (seconds > latest)
        seconds = latest;
    // The limits above also keep the product well inside qint64; 1.5 becomes 1500 ms.
    return AppCenter::sharedInstance().dateString(
        QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), Qt::UTC),
        QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool DBserver::insertPhoneContactUseTransaction(const QList<AppPhoneUserPtr>& contacts)
{
    return batch(contacts.size(), [&](DBConnection& db, qsizetype i) {
        const AppPhoneUserPtr& c = contacts.at(i);
        if (!c)
            return true;
        // Keyed by record id, so two phone-book records with the same number stay two rows. The
        // relation and flag columns are overwritten as well, so the contact passed in must already
        // carry the values to keep.
        return db.upsert(
                   kPhoneContact, {QStringLiteral("_recordID")}, {c->recordID},
                   {QStringLiteral("_name"), QStringLiteral("_mobilePhone"),
                    QStringLiteral("_modifyDate"), QStringLiteral("_profileId"),
                    QStringLiteral("_nbname"), QStringLiteral("_portrait"), QStringLiteral("_sex"),
                    QStringLiteral("_relation"), QStringLiteral("_flag")},
                   DBConnection::recordTexts({c->name, c->mobilePhone, secondsOrNull(c->modifyDate),
                                              c->profileId, c->nbname, c->portrait, c->sex,
                                              c->relation, c->flag})) !=
               DBConnection::Upserted::Failed;
    });
}

QMap<QString, AppPhoneUserPtr> DBserver::loadAllPhoneContact()
{
    QMap<QString, AppPhoneUserPtr> map;
    const QList<AppPhoneUserPtr> contacts = loadPhoneContacts({}, {});
    // Of rows sharing a record id the last one read stays; getFullScaleContact returns every row.
    for (const AppPhoneUserPtr& c : contacts)
        map.insert(c->recordID, c);
    return map;
}

// A number can belong to several records, hence a map by record id and not a single contact.
QMap<QString, AppPhoneUserPtr> DBserver::loadPhoneContactWithPhone(const QString& mobilePhone)
{
    QMap<QString, AppPhoneUserPtr> map;
    const QList<AppPhoneUserPtr> contacts =
        loadPhoneContacts(QStringLiteral("_mobilePhone = ?"), {mobilePhone});
    for (const AppPhoneUserPtr& c : contacts)
        map.insert(c->recordID, c);
    return map;
}
