/*
 * Plays the platform's account service for requests sent to "group.q": codes for a mobile number,
 * registration, the number's user name and profile edits. get-vc stores a code per number;
 * add-profile checks that code itself, while a reset or a bind needs confirm-vc first, which ties
 * the number to one stream for a limited time. handleIq returns true once it has replied and false
 * for a request it does not take. command() is the control side: it reads codes out and presets
 * refusals, statuses and the confirmation's lifetime, in state shared by all streams of the
 * server.
 */
#include "AccountServices.h"

#include "ContactServices.h"

#include "OrgServices.h"
#include "PlatformServer.h"
#include "ProfileCompletion.h"
#include "StreamConnection.h"

#include <QtCore/QDateTime>
#include <QtCore/QRandomGenerator>
#include <utility>

namespace {

// One table row of a request; header and values belong together by position.
struct Row
{
    QStringList header;
    QStringList values;
    // Names and values are trimmed, so "mobile, vc" over "138, 1234" gives "1234" for "vc". An
    // absent column and a row that is too short both read as an empty string; of two equal columns
    // the first counts.
    QString value(const QString& column) const
    {
        for (qsizetype i = 0; i < header.size(); ++i) {
            if (header.at(i).trimmed() == column)
                return values.value(i).trimmed();
        }
        return QString();
    }
};

// A missing item, table, h or r is no error here: the lists stay empty and value() then gives
// empty strings, which the callers have to refuse where they need a value.
Row firstRow(const XMLElementPtr& operate)
{
    Row row;
    const XMLElementPtr item = operate->elementForName(QStringLiteral("item"));
    const XMLElementPtr table = item ? item->elementForName(QStringLiteral("table")) : nullptr;
    if (!table)
        return row;
    if (const XMLElementPtr h = table->elementForName(QStringLiteral("h")))
        row.header = h->stringValue().split(u',');
    if (const XMLElementPtr r = table->elementForName(QStringLiteral("r")))
        row.values = r->stringValue().split(u',');
    return row;
}

const QString WrongCode = QStringLiteral("0020101");
const QString Registered = QStringLiteral("0020102");
const QString NotAllowed = QStringLiteral("0020103");

} // namespace

// The first call creates the service as a child of the server and later calls find that child, so
// there is one per server, with its codes and presets, and the server deletes it.
AccountServices& AccountServices::of(PlatformServer& server)
{
    if (auto* services = server.findChild<AccountServices*>(QString(), Qt::FindDirectChildrenOnly))
        return *services;
    return *new AccountServices(server);
}

AccountServices::AccountServices(PlatformServer& server) : QObject(&server), m_server(server) {}

// The id is copied from the request so that the client can match the reply to it. A payload that
// parses to nothing is left out and the reply goes without a child.
void AccountServices::answer(StreamConnection& stream, const XMLElementPtr& iq,
                             const QString& payload)
{
    XMLElementPtr reply = XMLElement::create(QStringLiteral("iq"));
    reply->setAttribute(QStringLiteral("type"), QStringLiteral("result"));
    reply->setAttribute(QStringLiteral("id"), iq->attribute(QStringLiteral("id")));
    reply->setAttribute(QStringLiteral("from"), QStringLiteral("group.q"));
    if (const XMLElementPtr child = XMLElement::parse(payload))
        reply->addChild(child);
    stream.sendElement(reply);
}

// Also writes an "account-error" report line, so a refusal shows there even where the caller
// records nothing of its own.
void AccountServices::error(StreamConnection& stream, const XMLElementPtr& iq, const QString& code,
                            const QString& text)
{
    XMLElementPtr reply = XMLElement::create(QStringLiteral("iq"));
    reply->setAttribute(QStringLiteral("type"), QStringLiteral("error"));
    reply->setAttribute(QStringLiteral("id"), iq->attribute(QStringLiteral("id")));
    reply->setAttribute(QStringLiteral("from"), QStringLiteral("group.q"));
    XMLElementPtr e = XMLElement::create(QStringLiteral("error"));
    e->setAttribute(QStringLiteral("code"), code);
    e->setAttribute(QStringLiteral("status"), QStringLiteral("403"));
    e->setAttribute(QStringLiteral("text"), text);
    e->setAttribute(QStringLiteral("desp"), text);
    reply->addChild(e);
    stream.sendElement(reply);
    m_server.record(QStringLiteral("account-error %1 %2").arg(stream.id(), code));
}

// The empty check matters: for a number without a code the lookup gives an empty string, which an
// empty input would otherwise match. Matching does not use the code up.
bool AccountServices::codeMatches(const QString& phone, const QString& code) const
{
    return !code.isEmpty() && m_codes.value(phone) == code;
}

// The confirmation must come from this very stream and be younger than the lifetime: with 1000 ms
// it holds at 999 and has lapsed at 1000. Old entries are not removed, they just stop counting.
bool AccountServices::stillConfirmed(const QString& phone, const StreamConnection& stream) const
{
    const auto confirmed = m_confirmed.constFind(phone);
    return confirmed != m_confirmed.constEnd() && confirmed->streamId == stream.id() &&
           QDateTime::currentMSecsSinceEpoch() - confirmed->atMs < m_confirmLifetimeMs;
}

bool AccountServices::handleIq(StreamConnection& stream, const XMLElementPtr& iq)
{
    // The check for children also guards the first() below, which must not be called on an empty
    // list.
    if (iq->attribute(QStringLiteral("to")) != QLatin1String("group.q") || iq->children().isEmpty())
        return false;
    const XMLElementPtr op = iq->children().first();
    if (op->name() != QLatin1String("operate"))
        return false;
    const QString app = op->attribute(QStringLiteral("app"));
    const QString oper = op->attribute(QStringLiteral("oper"));
    const Row row = firstRow(op);
    OrgServices& orgs = OrgServices::of(m_server);
    const QString okOperate = QStringLiteral("<operate xmlns='%1' status='200'>%2</operate>");
    const QString ns = op->xmlns();
    const QString ser = op->attribute(QStringLiteral("ser"));
    // A request goes by its "ser" if it has one, else by its "oper": a modify-profile with ser
    // "improve-profile" is refused under "improve-profile" only. This stands before the branches,
    // so a refused request has changed nothing, and the preset is cleared so that it works once.
    if (!m_refuseNext.isEmpty() && m_refuseNext == (ser.isEmpty() ? oper : ser) &&
        (app == QLatin1String("sys") || app == QLatin1String("profile"))) {
        m_refuseNext.clear();
        error(stream, iq, std::exchange(m_refuseNextCode, QString()), QStringLiteral("refused"));
        return true;
    }

    if (app == QLatin1String("sys") && oper == QLatin1String("get-vc")) {
        const QString phone = row.value(QStringLiteral("mobile"));
        // Four digits, as the forms take them.
        const QString code = QString::number(1000 + QRandomGenerator::global()->bounded(9000));
        // A new code replaces the number's earlier one and cancels its confirmation, so the number
        // must be confirmed again with the new code.
        m_codes.insert(phone, code);
        m_confirmed.remove(phone);
        answer(stream, iq, okOperate.arg(ns, QStringLiteral("<item status='200'/>")));
        m_server.record(QStringLiteral("account get-vc %1").arg(phone));
        return true;
    }
    if (app == QLatin1String("sys") && oper == QLatin1String("confirm-vc")) {
        const QString phone = row.value(QStringLiteral("mobile"));
        // A wrong code leaves the stored one in place, so the user can try again.
        if (!codeMatches(phone, row.value(QStringLiteral("vc")))) {
            error(stream, iq, WrongCode, QStringLiteral("wrong code"));
            return true;
        }
        // The code itself is kept, so add-profile can still take it after a confirm-vc. There is
        // one entry per number: a confirmation on another stream replaces this one.
        m_confirmed.insert(phone, {stream.id(), QDateTime::currentMSecsSinceEpoch()});
        answer(stream, iq, okOperate.arg(ns, QStringLiteral("<item status='200'/>")));
        m_server.record(QStringLiteral("account confirm-vc %1").arg(phone));
        return true;
    }
    if (app != QLatin1String("profile"))
        return false;
    // An unknown number is no error reply: the operate element still says 200 and the 404 is on
    // the item.
    if (oper == QLatin1String("get-user-name")) {
        const OrgServices::Profile* p = orgs.profileForPhone(row.value(QStringLiteral("mobile")));
        answer(stream, iq,
               okOperate.arg(ns, p ? QStringLiteral("<item status='200'><table><h>user-name</h>"
                                                    "<r>%1</r></table></item>")
                                         .arg(p->profileId)
                                   : QStringLiteral("<item status='404'/>")));
        return true;
    }
    if (oper == QLatin1String("add-profile")) {
        const QString phone = row.value(QStringLiteral("mobile"));
        // The code is compared directly, so registration works without an earlier confirm-vc. It
        // comes before the test for a registered number, which therefore needs a right code to be
        // reached.
        if (!codeMatches(phone, row.value(QStringLiteral("vc")))) {
            error(stream, iq, WrongCode, QStringLiteral("wrong code"));
            return true;
        }
        if (m_server.seed().accountForPhone(phone) || orgs.profileForPhone(phone)) {
            error(stream, iq, Registered, QStringLiteral("number registered"));
            return true;
        }
        // Used up only once the registration goes through; the refusal above keeps the code.
        m_codes.remove(phone);
        Seed::Account account;
        account.phone = phone;
        account.password = row.value(QStringLiteral("password"));
        // The account and the profile made below share this id and the phone; other methods go
        // from profile to account by that phone.
        account.profileId = orgs.nextProfileId();
        m_server.seed().addAccount(account);
        // A new account completes its profile first.
        orgs.addProfile(account.profileId, phone, QString()).loginStatus = m_newAccountLoginStatus;
        answer(stream, iq,
               okOperate.arg(ns, QStringLiteral("<item status='200'><table><h>profile-id</h><r>"
                                                "%1</r></table></item>")
                                     .arg(account.profileId)));
        m_server.record(QStringLiteral("account add-profile %1 %2").arg(phone, account.profileId));
        return true;
    }
    // Must come first: it takes binds and any signed-in request with a password column, so the
    // password column in the loop below is met only on a stream that is not signed in.
    if (oper == QLatin1String("modify-profile") &&
        handleAccountChange(stream, iq, op, row.header, row.values))
        return true;
    if (oper == QLatin1String("modify-profile")) {
        const QString profileId = row.value(QStringLiteral("profile-id"));
        OrgServices::Profile* p = orgs.profile(profileId);
        // Empty for a stream that is not signed in; such a stream can then pass only by a
        // confirmed code.
        const QString own = stream.jid().section(u'@', 0, 0);
        // The confirmation is looked up by the phone stored in the profile, not by one the request
        // names.
        const bool byCode = p && stillConfirmed(p->phone, stream);
        if (op->attribute(QStringLiteral("ser")) == QLatin1String("improve-profile")) {
            // Only the signed-in account completes its own profile, never by code.
            const QString why = p ? ProfileCompletion::refusal(row.header, row.values, own)
                                  : QStringLiteral("unknown profile");
            // Taken out before the test, so the preset is spent even if the request is refused on
            // its own account. Its text goes to the report only, and just when there is no other
            // reason; the client gets the same "not allowed" either way.
            const QString turnedDown = std::exchange(m_completeStatus, QString());
            if (!why.isEmpty() || !turnedDown.isEmpty()) {
                error(stream, iq, NotAllowed, QStringLiteral("not allowed"));
                m_server.record(QStringLiteral("account improve-profile %1 refused %2")
                                    .arg(profileId, why.isEmpty() ? turnedDown : why));
                return true;
            }
        }
        if (!p || (own != profileId && !byCode)) {
            error(stream, iq, NotAllowed, QStringLiteral("not allowed"));
            return true;
        }
        // Only a reset by code meets this preset; edits of the user's own profile neither use it
        // nor spend it. Nothing is written and the confirmation stays, so the same reset can be
        // sent again and go through.
        if (own != profileId && !m_resetStatus.isEmpty()) {
            const QString status = std::exchange(m_resetStatus, QString());
            answer(stream, iq,
                   QStringLiteral("<operate xmlns='%1' status='200'><item status='%2'/></operate>")
                       .arg(ns, status));
            m_server.record(
                QStringLiteral("account modify-profile %1 status %2").arg(profileId, status));
            return true;
        }
        // Columns without a branch here, such as "profile-id", are passed over.
        for (qsizetype i = 0; i < row.header.size(); ++i) {
            const QString column = row.header.at(i).trimmed();
            const QString value = row.values.value(i).trimmed();
            if (column == QLatin1String("password")) {
                if (Seed::Account* account = m_server.seed().accountForPhone(p->phone))
                    account->password = value;
                // One confirmation is good for one password. Removing it in mid-row does not stop
                // the columns that follow, as the permission was worked out before the loop.
                m_confirmed.remove(p->phone);
            } else if (column == QLatin1String("name")) {
                p->name = value;
            } else if (column == QLatin1String("sex")) {
                // -2 stands for "unchanged" in the own-profile window's saves.
                if (value != QLatin1String("-2"))
                    p->sex = value.toInt();
            } else if (column == QLatin1String("area")) {
                p->area = value;
            } else if (column == QLatin1String("school")) {
                p->school = value;
            } else if (column == QLatin1String("address")) {
                p->address = value;
            } else if (column == QLatin1String("hometown")) {
                p->hometown = value;
            } else if (column == QLatin1String("birthday")) {
                p->birthday = value;
            } else if (column == QLatin1String("email")) {
                p->email = value;
            } else if (column == QLatin1String("avatar")) {
                p->avatar = value;
            }
        }
        // Replaces the login status that add-profile gave the new profile; a plain modify-profile
        // leaves that status alone.
        if (op->attribute(QStringLiteral("ser")) == QLatin1String("improve-profile"))
            p->loginStatus = 3;
        orgs.touch(*p);
        answer(stream, iq, okOperate.arg(ns, QStringLiteral("<item status='200'/>")));
        // The stored values are passed on rather than the row's, so a save of the name alone still
        // carries the present avatar and sex, and a sex of "-2" is not handed on.
        if (row.header.contains(QStringLiteral("name")) ||
            row.header.contains(QStringLiteral("avatar")) ||
            row.header.contains(QStringLiteral("sex")))
            ContactServices::instance().profileChanged(m_server, p->profileId, p->name, p->avatar,
                                                       p->sex);
        // Reports which columns came, not their values: "profile-id, name" becomes
        // "profile-id+name", and a new password stays out of the report.
        m_server.record(QStringLiteral("account modify-profile %1 %2")
                            .arg(profileId, row.header.join(u'+').remove(u' ')));
        return true;
    }
    return false;
}

// Gives nullopt for a verb that is not handled here, which differs from an "ERR" line for a known
// verb with bad arguments. Bad arguments leave the earlier setting as it was.
std::optional<QStringList> AccountServices::command(const QString& verb, const QString& rest)
{
    // Holds for the next improve-profile only; without text it clears a preset still waiting.
    if (verb == QLatin1String("complete-answer-status")) {
        m_completeStatus = rest.trimmed();
        return QStringList{QStringLiteral("OK")};
    }
    if (verb == QLatin1String("account-refuse-next")) {
        const QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
        if (words.size() != 2)
            return QStringList{QStringLiteral("ERR usage: account-refuse-next <oper> <code>")};
        // There is a single slot, so a second command before the refusal happens replaces the
        // first.
        m_refuseNext = words.at(0);
        m_refuseNextCode = words.at(1);
        return QStringList{QStringLiteral("OK")};
    }
    if (verb == QLatin1String("confirm-lifetime")) {
        bool ok = false;
        const qint64 ms = rest.trimmed().toLongLong(&ok);
        if (!ok || ms < 0)
            return QStringList{QStringLiteral("ERR usage: confirm-lifetime <ms>")};
        // Age is measured at each check, so this also applies to numbers already confirmed. Zero
        // is accepted and makes every confirmation count as lapsed.
        m_confirmLifetimeMs = ms;
        return QStringList{QStringLiteral("OK")};
    }
    if (verb == QLatin1String("register-login-status")) {
        bool ok = false;
        const int status = rest.trimmed().toInt(&ok);
        if (!ok)
            return QStringList{QStringLiteral("ERR usage: register-login-status <status>")};
        // Stays in force for all later registrations, unlike the presets that work once; existing
        // profiles keep their status.
        m_newAccountLoginStatus = status;
        return QStringList{QStringLiteral("OK")};
    }
    if (verb == QLatin1String("reset-answer-status")) {
        // Waits for the next permitted reset by code, however many other requests come between;
        // without text it is cleared.
        m_resetStatus = rest.trimmed();
        return QStringList{QStringLiteral("OK")};
    }
    if (verb != QLatin1String("sms-code"))
        return std::nullopt;
    const QString phone = rest.trimmed();
    // The get-vc reply and its report line leave the code out, so this is where a test reads it.
    // Reading does not use it up; after a registration or a bind the number has no code and gets
    // the "ERR" line.
    const auto code = m_codes.constFind(phone);
    if (code == m_codes.constEnd())
        return QStringList{QStringLiteral("ERR no code for ") + phone};
    return QStringList{QStringLiteral("OK ") + *code};
}
