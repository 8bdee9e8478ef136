/*
 * Builds the XMPP request text for sign-up, verification codes, passwords, the user's own profile,
 * user search and contact binding. Each method returns the finished stanza as a string and sends
 * nothing. Methods that take an AppError pointer first pass their table cells to TableRow and
 * return an empty string when it refuses them, so a caller has to test for empty before sending.
 * Methods without that pointer return a stanza for every input. The domain, profile id and JID are
 * read from the shared session objects at call time, so a request reflects the session as it is
 * when the text is built.
 */
#include "Base/Model/AppError.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/RequestText.h"
#include "Base/Tools/Requests/TableRow.h"
#include "Base/Tools/Requests/URLCenter.h"

namespace {

QString e(const QString& text)
{
    return RequestText::escape(text);
}

// Gives an empty string when no user is set, so a request built then carries an empty profile id
// instead of dereferencing a null pointer.
QString myProfileId()
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    return user ? user->profileId : QString();
}

QString domain()
{
    return AppCenter::sharedInstance().domain();
}

// "<item><table><h>…</h><r>…</r></table></item>" for a fixed header, or empty when refused.
QString item(const QString& header, const QStringList& values, AppError* refusal)
{
    const QString row = TableRow::row(values, refusal);
    // An empty row is the refusal signal. It is passed on as an empty item, which the callers
    // recognise with body.isEmpty(), so the refusal travels up without a separate flag.
    if (row.isEmpty())
        return QString();
    // The header goes in as given, so callers pass fixed column names. With header "mobile" and
    // one value, the item holds a single h cell followed by the row TableRow built.
    return QStringLiteral("<item><table><h>%1</h>%2</table></item>").arg(header, row);
}

} // namespace

QString URLCenter::getVerifyCodeWithPhone(const QString& phone, const QString& requestId,
                                          AppError* refusal) const
{
    const QString body = item(QStringLiteral("mobile"), {phone}, refusal);
    if (body.isEmpty())
        return QString();
    // One arg call with several strings fills the markers in a single pass. Text inside body that
    // looks like a marker, such as "%1", therefore stays as it is; chained calls would scan it
    // again and replace it.
    return QStringLiteral("<iq id='%1' type='get' to='%2'><operate xmlns='jabber:iq:group' "
                          "app='sys' oper='get-vc'>%3</operate></iq>")
        .arg(e(requestId), e(groupService()), body);
}

// Sends the code back next to the phone it belongs to. Header and values pair up by position, so
// "mobile,vc" requires phone first and code second.
QString URLCenter::confirmVerifyCodeWithPhone(const QString& phone, const QString& code,
                                              const QString& requestId, AppError* refusal) const
{
    const QString body = item(QStringLiteral("mobile,vc"), {phone, code}, refusal);
    if (body.isEmpty())
        return QString();
    return QStringLiteral("<iq id='%1' type='get' to='%2'><operate xmlns='jabber:iq:group' "
                          "app='sys' oper='confirm-vc'>%3</operate></iq>")
        .arg(e(requestId), e(groupService()), body);
}

// Asks the same get-user-name operation as getMyProfileIDbyAccountPhone. The two stanzas differ
// only in attribute order and spacing, which XML ignores, so only the request id tells their
// replies apart.
QString URLCenter::getIsRegiserWithPhone(const QString& phone, const QString& requestId,
                                         AppError* refusal) const
{
    const QString body = item(QStringLiteral("mobile"), {phone}, refusal);
    if (body.isEmpty())
        return QString();
    return QStringLiteral("<iq type='get' to = '%1' id='%2'><operate xmlns='jabber:iq:group' "
                          "app='profile' oper='get-user-name'>%3</operate></iq>")
        .arg(e(groupService()), e(requestId), body);
}

QString URLCenter::getMyProfileIDbyAccountPhone(const QString& phone, const QString& requestId,
                                                AppError* refusal) const
{
    const QString body = item(QStringLiteral("mobile"), {phone}, refusal);
    if (body.isEmpty())
        return QString();
    return QStringLiteral("<iq type='get' id='%1' to='%2'><operate xmlns='jabber:iq:group' "
                          "app='profile' oper='get-user-name'>%3</operate></iq>")
        .arg(e(requestId), e(groupService()), body);
}

QString URLCenter::registerWithPW(const QString& phone, const QString& code,
                                  const QString& password, const QString& requestId,
                                  AppError* refusal) const
{
    // The cells follow the header, not the parameter list: the password comes second and the code
    // third, while the method takes the code before the password. Swapping either side alone would
    // store one under the other's column.
    const QString body =
        item(QStringLiteral("mobile,password,vc"), {phone, password, code}, refusal);
    if (body.isEmpty())
        return QString();
    return QStringLiteral("<iq type='set' id='%1' to='%2'><operate xmlns='jabber:iq:register' "
                          "app='profile' oper='add-profile'>%3</operate></iq>")
        .arg(e(requestId), e(groupService()), body);
}

// The profile to change comes from the argument and not from the session, so this also works when
// no user is set. The other modify-profile builders here use myProfileId().
QString URLCenter::modifyPassWordWithProfileId(const QString& profileId, const QString& password,
                                               const QString& requestId, AppError* refusal) const
{
    const QString body =
        item(QStringLiteral("profile-id,password"), {profileId, password}, refusal);
    if (body.isEmpty())
        return QString();
    return QStringLiteral("<iq id='%1' type='set' to='%2'><operate xmlns='jabber:iq:group' "
                          "app='profile' oper='modify-profile'>%3</operate></iq>")
        .arg(e(requestId), e(groupService()), body);
}

// Changes one column of the session user's profile. For column "name", value "Ann" and profile id
// "p1", the header becomes "profile-id,name" and the row "p1,Ann".
QString URLCenter::modifyMyInfoWithKey(const QString& column, const QString& value,
                                       const QString& requestId, AppError* refusal) const
{
    // The avatar value travels as a character-data section and other values as escaped text. The
    // comparison is exact and case-sensitive, so "Avatar" takes the escaped path.
    const bool avatar = column == QLatin1String("avatar");
    // A character-data section keeps markup out, not the table's column split.
    if (!TableRow::accept({column, myProfileId(), value}, refusal))
        return QString();
    const QString carried = avatar ? RequestText::cdata(value) : e(value);
    return QStringLiteral("<iq id='%1' type='set' to='%2'><operate xmlns='jabber:iq:group' "
                          "app='profile' oper='modify-profile'><item><table><h>profile-id,%3</h>"
                          "<r>%4,%5</r></table></item></operate></iq>")
        .arg(e(requestId), e(groupService()), e(column), e(myProfileId()), carried);
}

// Changes several columns at once under the improve-profile service. Columns and values are
// matched by position only, so the caller must pass lists of equal length in the same order, with
// at least one entry: the comma after the profile id is fixed in the template.
QString URLCenter::completeMyInfoWithKey(const QStringList& columns, const QStringList& values,
                                         const QString& requestId, AppError* refusal) const
{
    // Names, values and the profile id are checked together before any markup is built, so one
    // refused cell stops the whole request.
    if (!TableRow::accept(columns + values + QStringList{myProfileId()}, refusal))
        return QString();
    return QStringLiteral("<iq id='%1' type='set' to='%2'><operate xmlns='jabber:iq:group' "
                          "app='profile' oper='modify-profile' ser='improve-profile'><item><table>"
                          "<h>profile-id,%3</h><r>%4,%5</r></table></item></operate></iq>")
        .arg(e(requestId), e(groupService()), TableRow::join(columns), e(myProfileId()),
             TableRow::join(values));
}

// Works like completeMyInfoWithKey, but takes name and value as pairs, so the two sides cannot
// differ in length. The order of the pairs is kept, and a name given twice appears twice in both
// header and row.
QString URLCenter::modifyMineInfoDic(const QList<QPair<QString, QString>>& fields,
                                     const QString& requestId, AppError* refusal) const
{
    QStringList columns, values;
    for (const auto& field : fields) {
        columns.append(field.first);
        values.append(field.second);
    }
    if (!TableRow::accept(columns + values + QStringList{myProfileId()}, refusal))
        return QString();
    // The row starts with the profile id because the header starts with that column. Each value
    // then brings its own leading comma, so an empty field list leaves just the id with no
    // trailing comma. For the single pair name and Ann with id "p1", the row is "p1,Ann".
    QString row = e(myProfileId());
    // The const view keeps the range loop from detaching the Qt list, which would copy it if its
    // data were shared.
    for (const QString& value : std::as_const(values))
        row += QLatin1Char(',') + e(value);
    // The comma before the column names is added only when there are some, matching how the row is
    // built. With no fields the header is plain "profile-id" and the row holds the one id.
    return QStringLiteral("<iq id='%1' type='set' to='%2'><operate xmlns='jabber:iq:group' "
                          "app='profile' oper='modify-profile'><item><table><h>profile-id%3</h>"
                          "<r>%4</r></table></item></operate></iq>")
        .arg(e(requestId), e(groupService()),
             columns.isEmpty() ? QString() : QLatin1Char(',') + TableRow::join(columns), row);
}

// Changes one column of an organisation member. The profile id goes into the user attribute and
// not into a table cell, so it is escaped but not passed to TableRow.
QString URLCenter::modifyMyMemberInfoWithProfileId(const QString& profileId,
                                                   const QString& memberId, const QString& column,
                                                   const QString& value, const QString& requestId,
                                                   AppError* refusal) const
{
    if (!TableRow::accept({column, memberId, value}, refusal))
        return QString();
    return QStringLiteral("<iq type='set' from='%1' to='%2' id='%3'><operate "
                          "xmlns='jabber:iq:group' app='org' oper='modify-member' user='%4'><item>"
                          "<table></table><table><h>member-id,%5</h><r>%6,%7</r></table></item>"
                          "</operate></iq>")
        .arg(e(XMPPManager::sharedInstance().myJID()), e(groupService()), e(requestId),
             e(profileId), e(column), e(memberId), e(value));
}

// Asks for one page of ten matches starting at startIndex. The request id is drawn here and not
// returned separately, so a caller that needs it must read it from the stanza.
QString URLCenter::searchUser(const QString& term, int startIndex, AppError* refusal) const
{
    if (!TableRow::accept({term}, refusal))
        return QString();
    // The term is wrapped in percent signs after the check, so "ann" is sent as "%ann%". All four
    // strings must go in with one arg call: a term of "1" gives "%1%", which a later chained call
    // would take for a marker.
    return QStringLiteral("<iq type='get' to='%1' id='%2'><operate xmlns='jabber:iq:group' "
                          "app='org' oper='search-profile'><item><table desc='org.info'><h>name, "
                          "start-index ,page-size</h><r>%3,%4,10</r></table></item></operate>"
                          "</iq>")
        .arg(e(groupService()), e(AppCenter::sharedInstance().getRequestID()),
             e(QLatin1Char('%') + term + QLatin1Char('%')), QString::number(startIndex));
}

// Asks for the summaries of accounts not yet in known. For accounts a, "(null)" and b with b
// known, only a gets an item. Repeated accounts are repeated in the request, and when nothing
// remains the stanza is still returned with an empty operate element.
QString URLCenter::getProfileInfoByAccounts(const QStringList& accounts, const QStringList& known,
                                            const QString& requestId) const
{
    QString items;
    for (const QString& account : accounts) {
        // The text "(null)" is compared literally, so a placeholder of that form is not requested
        // as if it were a profile id.
        if (account == QLatin1String("(null)") || known.contains(account))
            continue;
        items += QStringLiteral("<item><table><h>profile-id</h><r>%1</r></table></item>")
                     .arg(e(account));
    }
    return QStringLiteral("<iq type='get' to='%1' id='%2'><operate xmlns='jabber:iq:group' "
                          "app='profile' oper='get-profile-summary'>%3</operate></iq>")
        .arg(e(groupService()), e(requestId), items);
}

// Uses a submitted data form addressed to the bare domain, unlike the table requests that go to
// groupService().
QString URLCenter::uploadDeviceTokenToServer(const QString& token, const QString& requestId) const
{
    return QStringLiteral("<iq type='set' to='%1' id='%2'><x xmlns='jabber:x:data' "
                          "type='submit'><field type='hidden' label='verification code' "
                          "var='FORM_TYPE'><value>jabber:iq:deviceToken</value></field><field "
                          "type='text-single' label='code' var='deviceToken'><value>%3</value>"
                          "</field></x></iq>")
        .arg(e(domain()), e(requestId), e(token));
}

// Shares its form type with sendValidateNumToServer. That one is a set carrying a code, while this
// one is a get carrying the pass flag, written as the words true or false.
QString URLCenter::sendValidateNumToPhone(const QString& phone, bool pass,
                                          const QString& requestId) const
{
    return QStringLiteral("<iq type='get' to='%1' id='%2'><x xmlns='jabber:x:data' "
                          "type='submit'><field type='hidden' label='verification code' "
                          "var='FORM_TYPE'><value>jabber:iq:verificationcode</value></field>"
                          "<field type='text-single' label='passed' var='pass'><value>%3</value>"
                          "</field><field type='text-single' label='Phone Number' "
                          "var='phoneNumber'><value>%4</value></field></x></iq>")
        .arg(e(domain()), e(requestId), pass ? QStringLiteral("true") : QStringLiteral("false"),
             e(phone));
}

QString URLCenter::sendValidateNumToServer(const QString& phone, const QString& code,
                                           const QString& requestId) const
{
    // The code fills the third marker and the phone the fourth, the reverse of the parameter
    // order. The arg list has to follow the markers.
    return QStringLiteral("<iq type='set' to='%1' id='%2'><x xmlns='jabber:x:data' "
                          "type='submit'><field type='hidden' label='verification code' "
                          "var='FORM_TYPE'><value>jabber:iq:verificationcode</value></field>"
                          "<field type='text-single' label='code' var='verificationcode'><value>"
                          "%3</value></field><field type='text-single' label='Phone Number' "
                          "var='phoneNumber'><value>%4</value></field></x></iq>")
        .arg(e(domain()), e(requestId), e(code), e(phone));
}

QString URLCenter::modifyPasswordBySMS(const QString& userName, const QString& password,
                                       const QString& requestId) const
{
    return QStringLiteral("<iq type='set' to='%1' id='%2'><query xmlns='jabber:iq:register'><x "
                          "xmlns='jabber:x:data' type='submit'><field type='hidden' "
                          "label='changepassword' var='FORM_TYPE'><value>"
                          "jabber:iq:register:changepassword</value></field><field "
                          "type='text-single' label='username' var='username'><value>%3</value>"
                          "</field><field type='text-single' label='codeid' "
                          "var='verificationcode'><value></value></field><field "
                          "type='text-single' label='NewPassword' var='newpassword'><value>%4"
                          "</value></field></x></query></iq>")
        .arg(e(domain()), e(requestId), e(userName), e(password));
}

// The flag is not a field of its own. It becomes the last part of the form type, so true ends it
// in ":1" and false in ":0". The request goes to the "x." subdomain.
QString URLCenter::getDefaultAvatarType(bool flag, const QString& requestId) const
{
    return QStringLiteral("<iq type='get' to='%1' id='%2'><x xmlns='jabber:x:data' "
                          "type='submit'><field type='hidden' label='gethestory' "
                          "var='FORM_TYPE'><value>jabber:iq:getAvatar:%3</value></field></x></iq>")
        .arg(e(QStringLiteral("x.") + domain()), e(requestId),
             flag ? QStringLiteral("1") : QStringLiteral("0"));
}

QString URLCenter::getBindMobilePhone(const QString& phone, const QString& requestId,
                                      AppError* refusal) const
{
    // The profile id is read once and used for both the table row and the user attribute, so the
    // two cannot name different users within one request.
    const QString profileId = myProfileId();
    const QString body = item(QStringLiteral("profile-id,mobile"), {profileId, phone}, refusal);
    if (body.isEmpty())
        return QString();
    return QStringLiteral("<iq type='set' to='%1' from='%2' id='%3'><operate "
                          "xmlns='jabber:iq:group' app='profile' oper='modify-profile' "
                          "ser='bind-mobile' user='%4'>%5</operate></iq>")
        .arg(e(groupService()), e(XMPPManager::sharedInstance().myJID()), e(requestId),
             e(profileId), body);
}

// Builds one table from several entries. The first entry decides the column names and their order,
// and later entries are looked up by those names, so their fields may come in another order. An
// empty list gives an empty table, and one refused row drops the whole request.
QString URLCenter::modifyEmailAndMobile(const QList<QList<QPair<QString, QString>>>& entries,
                                        const QString& requestId, AppError* refusal) const
{
    QString table;
    if (!entries.isEmpty()) {
        QStringList columns;
        for (const auto& field : entries.first())
            columns.append(field.first);
        if (!TableRow::accept(columns, refusal))
            return QString();
        table = QStringLiteral("<h>%1</h>").arg(TableRow::join(columns));
        // Rows use at most the first three columns. mid() simply returns fewer when the list is
        // shorter.
        const QStringList used = columns.mid(0, 3);
        for (const auto& entry : entries) {
            QStringList values;
            for (const QString& column : used) {
                // The value stays empty when the entry lacks this column. When a name occurs twice
                // in an entry, the break makes the first one count.
                QString value;
                for (const auto& field : entry) {
                    if (field.first == column) {
                        value = field.second;
                        break;
                    }
                }
                values.append(value);
            }
            while (values.size() < 3)
                values.append(QString());
            const QString row = TableRow::row(values, refusal);
            if (row.isEmpty())
                return QString();
            table += row;
        }
    }
    return QStringLiteral("<iq type='set' from='%1' id='%2'><operate xmlns='jabber:iq:group' "
                          "app='org' oper='modify-member' user='%3'><item><table>%4</table></item>"
                          "</operate></iq>")
        .arg(e(XMPPManager::sharedInstance().myJID()), e(requestId), e(myProfileId()), table);
}
