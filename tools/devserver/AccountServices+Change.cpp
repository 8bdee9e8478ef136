/*
 * Lets a signed-in user change the password or bind another mobile number. handleIq offers each
 * modify-profile request to handleAccountChange first; false hands it back for the ordinary
 * profile edit, true means it was answered here, even if with a refusal. The account comes from
 * the stream's own jid, through the profile and its phone, so profile and account must carry the
 * same number at all times. A bind also relies on the confirmation that confirm-vc left for this
 * stream.
 */
#include "AccountServices.h"

#include "OrgServices.h"
#include "PlatformServer.h"
#include "StreamConnection.h"

#include <QtCore/QRegularExpression>

namespace {

// The platform's codes for the signed-in user's own changes.
const QString ChangeNotAllowed = QStringLiteral("0020103");
const QString OldPasswordWrong = QStringLiteral("0000403");
const QString PasswordMalformed = QStringLiteral("0000405");
// A bind the platform turns down: the number already names an account.
const QString BindNumberTaken = QStringLiteral("0070724");
// A bind of a number whose code was not confirmed on this stream.
const QString BindNotConfirmed = QStringLiteral("0070725");

// ASCII letters and digits only, 6 to 18 of them: "demo1234" passes, "abc12" is too short and
// "demo-1234" has a character outside the set.
bool wellFormedPassword(const QString& password)
{
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z0-9]{6,18}$"));
    return rule.match(password).hasMatch();
}

} // namespace

bool AccountServices::handleAccountChange(StreamConnection& stream, const XMLElementPtr& iq,
                                          const XMLElementPtr& operate, const QStringList& header,
                                          const QStringList& values)
{
    // Only a signed-in stream changes its own account; the reset by code has its own path.
    if (stream.jid().isEmpty())
        return false;
    const bool bind = operate->attribute(QStringLiteral("ser")) == QLatin1String("bind-mobile");
    QStringList columns;
    for (const QString& column : header)
        columns << column.trimmed();
    // One of the two columns is enough to claim the request. A signed-in stream that sends
    // "password" alone is thus refused by changePassword, and does not reach the edit in handleIq
    // that sets a password without the old one.
    if (!bind && !columns.contains(QStringLiteral("password")) &&
        !columns.contains(QStringLiteral("old-password")))
        return false;
    // A value with a comma would have shifted the columns: the row must match its header.
    QHash<QString, QString> row;
    // With the header "profile-id,old-password,password" the password "a,b" makes four values for
    // three columns. The row then stays empty, and both methods below refuse an empty row.
    if (values.size() == columns.size()) {
        for (qsizetype i = 0; i < columns.size(); ++i)
            row.insert(columns.at(i), values.at(i).trimmed());
    }
    if (bind)
        bindMobile(stream, iq, operate->xmlns(), row);
    else
        changePassword(stream, iq, operate->xmlns(), row);
    return true;
}

void AccountServices::changePassword(StreamConnection& stream, const XMLElementPtr& iq,
                                     const QString& ns, const QHash<QString, QString>& row)
{
    // "200001@q/pc_win" gives "200001", which is compared with the profile id.
    const QString own = stream.jid().section(u'@', 0, 0);
    const QString profileId = row.value(QStringLiteral("profile-id"));
    OrgServices::Profile* p = OrgServices::of(m_server).profile(own);
    Seed::Account* account = p ? m_server.seed().accountForPhone(p->phone) : nullptr;
    // The session's own account only, and only given its present password.
    if (!account || profileId != own || !row.contains(QStringLiteral("old-password")) ||
        !row.contains(QStringLiteral("password"))) {
        error(stream, iq, ChangeNotAllowed, QStringLiteral("not allowed"));
        m_server.record(QStringLiteral("account change-password %1 refused").arg(own));
        return;
    }
    if (row.value(QStringLiteral("old-password")) != account->password) {
        error(stream, iq, OldPasswordWrong, QStringLiteral("old password wrong"));
        m_server.record(QStringLiteral("account change-password %1 old-password-wrong").arg(own));
        return;
    }
    const QString password = row.value(QStringLiteral("password"));
    if (!wellFormedPassword(password)) {
        error(stream, iq, PasswordMalformed, QStringLiteral("password malformed"));
        return;
    }
    // The account is the seed's own entry, not a copy, so later checks of the old password see the
    // new one.
    account->password = password;
    answer(
        stream, iq,
        QStringLiteral("<operate xmlns='%1' status='200'><item status='200'/></operate>").arg(ns));
    m_server.record(QStringLiteral("account change-password %1 ok").arg(own));
}

void AccountServices::bindMobile(StreamConnection& stream, const XMLElementPtr& iq,
                                 const QString& ns, const QHash<QString, QString>& row)
{
    // The session's user is bound, whatever the request names as its sender or user.
    const QString own = stream.jid().section(u'@', 0, 0);
    const QString mobile = row.value(QStringLiteral("mobile"));
    OrgServices& orgs = OrgServices::of(m_server);
    OrgServices::Profile* p = orgs.profile(own);
    Seed::Account* account = p ? m_server.seed().accountForPhone(p->phone) : nullptr;
    // Unlike error(), this refusal is an iq of type "result" with the 403 and the code on its
    // operate element.
    auto refuse = [&](const QString& code, const QString& why) {
        answer(stream, iq,
               QStringLiteral("<operate xmlns='%1' status='403' code='%2'/>").arg(ns, code));
        m_server.record(QStringLiteral("account bind-mobile %1 refused %2").arg(own, why));
    };
    if (!account || row.value(QStringLiteral("profile-id")) != own || mobile.isEmpty())
        return refuse(ChangeNotAllowed, QStringLiteral("not-own"));
    // Checked before the number is looked up, so a stream learns that a number is taken only after
    // confirming it.
    if (!stillConfirmed(mobile, stream))
        return refuse(BindNotConfirmed, QStringLiteral("not-confirmed"));
    // The user's present number counts as taken too, since the lookup finds the user's own
    // account.
    if (m_server.seed().accountForPhone(mobile) || orgs.profileForPhone(mobile))
        return refuse(BindNumberTaken, QStringLiteral("taken"));
    // A successful bind uses up both the confirmation and the code; a refusal above leaves them in
    // place.
    m_confirmed.remove(mobile);
    m_codes.remove(mobile);
    // Kept for the report before it is overwritten. The two phones below change together: with
    // only one changed, the next lookup from profile to account would find nothing.
    const QString old = p->phone;
    account->phone = mobile;
    p->phone = mobile;
    orgs.touch(*p);
    answer(stream, iq, QStringLiteral("<operate xmlns='%1' status='200'/>").arg(ns));
    m_server.record(QStringLiteral("account bind-mobile %1 %2 %3").arg(own, old, mobile));
}
