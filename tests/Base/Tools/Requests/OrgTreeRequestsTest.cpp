// ctest-label: store
// The request texts, the join of the pull's steps and the readers that store organisation,
// department and member-profile answers.
#include "../sqliteDB/StoreFixture.h"
#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppError.h"
#include "Base/Model/AppObject.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/HeadPhoto.h"
#include "Base/Model/OrgMember.h"
#include "Base/Model/orgApplyObject.h"
#include "Base/Tools/Connection/PullJoin.h"
#include "Base/Tools/Connection/StanzaRedactor.h"
#include "Base/Tools/Connection/XmppRequest.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Platform/XMLElement.h"

#include <thread>

namespace {

// EXPECT rather than ASSERT, because ASSERT macros return from the function and so cannot be used
// where a value is returned. When the text does not parse, the failure is recorded with the text
// and a null pointer goes back, so a caller that dereferences the result should stop on null
// itself, as the avatar test does with ASSERT_TRUE.
XMLElementPtr parse(const QString& text)
{
    XMLElementPtr element = XMLElement::parse(text);
    EXPECT_TRUE(element) << text.toStdString();
    return element;
}

// Puts a request into the state the readers meet once its answer has come in: the parsed stanza in
// myIQ and the caller's context in additionalData. What the context must be depends on the reader.
// parseDeptSummary is given the AppDepartmentPtr it should update, the profile readers get the
// earlier tag as a QString, and the root reader gets nothing.
XmppRequestPtr answered(const QString& iq, std::any data = {})
{
    XmppRequestPtr request = XmppRequest::create(QStringLiteral("t"), QStringLiteral("get"), {});
    request->myIQ = parse(iq);
    request->additionalData = std::move(data);
    return request;
}

// The inner text is joined on by concatenation and not through arg(), so a %1 inside it survives.
// The login test relies on this when it fills in the status afterwards with answer.arg(3).
QString iq(const QString& operate)
{
    return QStringLiteral("<iq type='result' id='t' from='group.q'>") + operate +
           QStringLiteral("</iq>");
}

// Rows are matched to these names by position. "D2,O1,D1,研发部,1,1,研发部,2" therefore reads as
// department D2 of organisation O1 below parent D1, with type 1, weight 1 and count 2. Adding or
// moving a name here means changing each row written for it.
const QString DeptH = QStringLiteral("dept-id,org-id,parent-id,name,type,weight,path-name,count");
const QString UserH = QStringLiteral("profile-id,user-name,avatar,name,email,sex,mobile,birthday,"
                                     "tel,address,area,hometown,school,type,actived,modify-time,"
                                     "qr-code,invalid");
// Fourteen columns. In a row such as "M1,O1,U1,,张三,,,,,,0,,," the 0 falls under enable-call, and
// the three commas after it stand for the last three columns, left empty.
const QString MemberH = QStringLiteral("member-id,org-id,profile-id,no,name,email,tel-office,"
                                       "call-number,answer-number,call-userid,enable-call,"
                                       "identity-name,children-name,childeren-relationship");
// A place ties a membership to a department: "MD1,O1,M1,U1,D2,经理,1,1,研发部" puts member M1, who is
// person U1, into D2 with the duty name 经理. The member-id has to match a row of the MemberH item
// for the two to belong together.
const QString PlaceH = QStringLiteral("member-dept-id,org-id,member-id,profile-id,dept-id,"
                                      "duty-name,duty-type,weight,path-name");

QString item(const QString& status, const QString& etag, const QString& header,
             const QStringList& rows)
{
    // Rows go in as they are, without escaping, so test data must not contain markup characters.
    // An empty list gives a table with a header and no rows, which the 204 items below use to hold
    // their position in the answer.
    QString r;
    for (const QString& row : rows)
        r += QStringLiteral("<r>") + row + QStringLiteral("</r>");
    // The four-argument arg() replaces all the markers in one pass. Chained calls would scan the
    // values already inserted, and a percent sign followed by a digit in a row would then be taken
    // for a marker.
    return QStringLiteral("<item status='%1' etag='%2'><table><h>%3</h>%4</table></item>")
        .arg(status, etag, header, r);
}

// The first column of every row, sorted.
QStringList sortedColumn(const QList<QVariantMap>& rows)
{
    QStringList values;
    // QVariantMap is ordered by key, so first() is the value whose column name sorts lowest, not
    // the column named first in the SELECT. The queries passed here select one column, where the
    // two are the same. Sorting the result makes the comparison independent of row order, as those
    // queries have no ORDER BY.
    for (const QVariantMap& row : rows)
        values << row.first().toString();
    values.sort();
    return values;
}

// The flag becomes a nineteenth value and is meant for a header extended with ",modify-flag". With
// "-1" the row asks for removal, with "1" for an insert or update. Left empty, the row fits the
// plain UserH.
QString userRow(const QString& id, const QString& name, const QString& flag = {})
{
    // Eighteen values to match UserH. For U1 and 张三 they give profile-id and user-name U1, an
    // empty avatar, name 张三, sex 1 and mobile 139, then six empty columns, type 0, actived 1, the
    // modify time, qr-U1 and invalid 0.
    return QStringLiteral("%1,%1,,%2,,1,139,,,,,,,0,1,2026-01-01 08:00:00.001,qr-%1,0")
               .arg(id, name) +
           (flag.isEmpty() ? QString() : QLatin1Char(',') + flag);
}

} // namespace

// ---- request texts ------------------------------------------------------------------------

class RequestTextsTest : public StoreTest
{
};

TEST_F(RequestTextsTest, ValuesAreEscapedAndAvatarAddressesTravelInCharacterData)
{
    URLCenter& urls = URLCenter::sharedInstance();
    const QString name = urls.modifyMyInfoWithKey(QStringLiteral("name"), QStringLiteral("a<b&c"),
                                                  QStringLiteral("id1"));
    // Parsing shows that the stanza as a whole is still well formed. The check on the raw text
    // then pins the escaped form itself, which the parsed value would no longer show.
    const XMLElementPtr parsed = parse(name);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(name.contains(QStringLiteral("<r>P-me,a&lt;b&amp;c</r>")));
    // An address that holds the section's end cannot close it early and add elements.
    const QString avatar = urls.modifyMyInfoWithKey(
        QStringLiteral("avatar"), QStringLiteral("http://x/a]]><evil/>b"), QStringLiteral("id2"));
    const XMLElementPtr element = parse(avatar);
    ASSERT_TRUE(element);
    // The three at(0) steps go through operate, item and table, and elementForName then skips the
    // header to reach the row. Had the section been closed early by the "]]>" in the address, the
    // evil element would turn up below this row and the text would be cut in two.
    const XMLElementPtr row =
        element->children().at(0)->children().at(0)->children().at(0)->elementForName(
            QStringLiteral("r"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->stringValue(), QStringLiteral("P-me,http://x/a]]><evil/>b"));
    // Both forms are accepted, since character data may or may not be represented as child nodes.
    // What matters is that no child is an element named evil.
    EXPECT_TRUE(row->children().isEmpty() ||
                row->elementForName(QStringLiteral("evil")) == nullptr);
}

// Table values are separated by plain commas, so a comma inside a value would shift the columns
// after it. The builders therefore give back an empty text and fill the AppError with the code
// "comma" and a message, and no stanza is made that could be sent.
TEST_F(RequestTextsTest, BuildersRefuseACommaInATableValue)
{
    URLCenter& urls = URLCenter::sharedInstance();
    struct Case
    {
        const char* what;
        // The builders take different arguments, so each case wraps its call in a function that
        // needs just the error object. That lets one loop check them all.
        std::function<QString(AppError*)> build;
    };
    const QList<Case> cases{
        {"one field",
         [&](AppError* e) {
             return urls.modifyMyInfoWithKey(QStringLiteral("name"), QStringLiteral("a,b"),
                                             QStringLiteral("i"), e);
         }},
        {"completion",
         [&](AppError* e) {
             // The comma sits in the second value, which shows that the check goes on past the
             // first field of a completion.
             return urls.completeMyInfoWithKey(
                 {QStringLiteral("name"), QStringLiteral("school")},
                 {QStringLiteral("张三"), QStringLiteral("一中,二中")}, QStringLiteral("i"), e);
         }},
        {"organisation",
         [&](AppError* e) {
             return urls.createOrg(QStringLiteral("甲,乙"), QStringLiteral("甲"),
                                   QStringLiteral("c"), QStringLiteral("e"), QStringLiteral("i"),
                                   QStringLiteral("i"), QStringLiteral("1"), e);
         }},
        {"search", [&](AppError* e) { return urls.searchUser(QStringLiteral("a,b"), 0, e); }},
        {"org search",
         [&](AppError* e) {
             // The percent signs are part of the argument here. searchUser differs: it is given
             // the bare word and adds them itself, as the template test shows.
             return urls.searchOrgSummary(QStringLiteral("%a,b%"), 0, QStringLiteral("i"), e);
         }},
        {"registration",
         [&](AppError* e) {
             return urls.registerWithPW(QStringLiteral("139"), QStringLiteral("123456"),
                                        QStringLiteral("pa,ss"), QStringLiteral("i"), e);
         }},
        {"memberships",
         [&](AppError* e) {
             return urls.modifyEmailAndMobile(
                 {{{QStringLiteral("member-id"), QStringLiteral("M1")},
                   {QStringLiteral("email"), QStringLiteral("a@x.cn,b@x.cn")},
                   {QStringLiteral("tel-office"), QStringLiteral("010")}}},
                 QStringLiteral("i"), e);
         }},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, so that a code left by the previous builder cannot make
        // the next one pass.
        AppError refusal;
        EXPECT_TRUE(c.build(&refusal).isEmpty()) << c.what;
        EXPECT_EQ(refusal.code, QStringLiteral("comma")) << c.what;
        EXPECT_FALSE(refusal.text.isEmpty()) << c.what;
    }
}

TEST_F(RequestTextsTest, TemplatesCarryTheirValuesInTheirOrder)
{
    URLCenter& urls = URLCenter::sharedInstance();
    // The code is the second argument and the password the third, yet the row lists the password
    // first. "139", "654321", "pw" become 139,pw,654321 under mobile,password,vc. Both are plain
    // strings, so swapping them would compile without complaint; comparing the whole stanza
    // catches it.
    EXPECT_EQ(urls.registerWithPW(QStringLiteral("139"), QStringLiteral("654321"),
                                  QStringLiteral("pw"), QStringLiteral("id")),
              QStringLiteral("<iq type='set' id='id' to='group.q'><operate "
                             "xmlns='jabber:iq:register' app='profile' oper='add-profile'><item>"
                             "<table><h>mobile,password,vc</h><r>139,pw,654321</r></table></item>"
                             "</operate></iq>"));
    // The second argument, 20, appears in the row after the pattern, and the builder adds the 10
    // that follows. This call passes no stanza id, so the builder has to supply one, which is
    // checked through the parsed attribute.
    const QString search = urls.searchUser(QStringLiteral("张"), 20);
    EXPECT_TRUE(search.contains(QStringLiteral("<r>%张%,20,10</r>")));
    EXPECT_FALSE(parse(search)->attribute(QStringLiteral("id")).isEmpty());
    EXPECT_TRUE(urls.getOrgInfoDetail({}, QStringLiteral("P-me"), QStringLiteral("x"))
                    .contains(QStringLiteral("<table><h>org-id</h></table>")));
    // Three accounts go in and one item comes out: "a" is dropped because the second list names
    // it, and the literal text "(null)" is dropped as no real account. That leaves b.
    const QString summary = urls.getProfileInfoByAccounts(
        {QStringLiteral("a"), QStringLiteral("(null)"), QStringLiteral("b")}, {QStringLiteral("a")},
        QStringLiteral("id"));
    EXPECT_EQ(summary.count(QStringLiteral("<item>")), 1);
    EXPECT_TRUE(summary.contains(QStringLiteral("<r>b</r>")));
    const QString dic = urls.modifyMineInfoDic({{QStringLiteral("name"), QStringLiteral("N")},
                                                {QStringLiteral("sex"), QStringLiteral("1")}},
                                               QStringLiteral("id"));
    EXPECT_TRUE(dic.contains(QStringLiteral("<h>profile-id,name,sex</h><r>P-me,N,1</r>")));
    // Several memberships: the first entry's columns, each row its values of those columns.
    const QString members =
        urls.modifyEmailAndMobile({{{QStringLiteral("member-id"), QStringLiteral("M1")},
                                    {QStringLiteral("email"), QStringLiteral("a&b@x.cn")},
                                    {QStringLiteral("tel-office"), QStringLiteral("010")}},
                                   {{QStringLiteral("tel-office"), QStringLiteral("020")},
                                    {QStringLiteral("member-id"), QStringLiteral("M2")}}},
                                  QStringLiteral("id"));
    // The second entry lists its keys in another order and has no email, yet its row follows the
    // first entry's columns: M2, an empty email, 020. The header keeps the order of that first
    // entry; sorted by name, email would come before member-id.
    EXPECT_TRUE(members.contains(QStringLiteral(
        "oper='modify-member' user='P-me'><item><table><h>member-id,email,tel-office</h>"
        "<r>M1,a&amp;b@x.cn,010</r><r>M2,,020</r></table></item>")))
        << members.toStdString();
    // This stanza carries no receiver, unlike the registration stanza above, which names group.q.
    EXPECT_FALSE(parse(members)->hasAttribute(QStringLiteral("to")));
    EXPECT_TRUE(urls.modifyEmailAndMobile({}, QStringLiteral("id"))
                    .contains(QStringLiteral("<item><table></table></item>")));
    auto dept = std::make_shared<AppDepartment>();
    dept->departmentId = QStringLiteral("D1");
    dept->eTag = QStringLiteral("2026-01-01 08:00:00.001");
    // With caeal set, the row is D1,1 under dept-id,root-type. The department's own tag travels in
    // the item's etag, which is why a wrong tag on the object would misstate to the server what is
    // already held.
    dept->caeal = true;
    EXPECT_TRUE(
        urls.getDeptSummary(*dept, QStringLiteral("id"))
            .contains(QStringLiteral("data='D1'><item etag='2026-01-01 08:00:00.001'><table>"
                                     "<h>dept-id,root-type</h><r>D1,1</r>")));
}

TEST_F(RequestTextsTest, PasswordsAndCodesNeverReachTheLogForm)
{
    URLCenter& urls = URLCenter::sharedInstance();
    // Each builder's text is parsed and passed through the redactor, and the result is searched
    // for both the password and the code, although some of the stanzas hold just one of them. A
    // new builder that carries a secret belongs in this list.
    for (const QString& text :
         {urls.registerWithPW(QStringLiteral("13900000001"), QStringLiteral("654321"),
                              QStringLiteral("s3cret-pw"), QStringLiteral("id")),
          urls.modifyPassWordWithProfileId(QStringLiteral("P-me"), QStringLiteral("s3cret-pw"),
                                           QStringLiteral("id")),
          urls.confirmVerifyCodeWithPhone(QStringLiteral("13900000001"), QStringLiteral("654321"),
                                          QStringLiteral("id")),
          urls.modifyPasswordBySMS(QStringLiteral("u"), QStringLiteral("s3cret-pw"),
                                   QStringLiteral("id"))}) {
        const QString logged = StanzaRedactor::format(parse(text));
        EXPECT_FALSE(logged.contains(QStringLiteral("s3cret-pw"))) << logged.toStdString();
        EXPECT_FALSE(logged.contains(QStringLiteral("654321"))) << logged.toStdString();
    }
}

// ---- the join of three steps --------------------------------------------------------------

TEST(PullJoinTest, RunsOnceWithTheValuesInStepOrderAfterTheLastDelivery)
{
    int runs = 0;
    QStringList got;
    // Each of the three reporters stands for one step, and its index decides which argument its
    // value becomes. Here c arrives first and b last, and the callback still receives a, b, c.
    auto reporters = PullJoin::make([&](const QString& a, const QString& b, const QString& c) {
        ++runs;
        got = {a, b, c};
    });
    reporters[2](QStringLiteral("c"));
    reporters[0](QStringLiteral("a"));
    // A repeated delivery neither replaces the first value nor counts as another step. Two of the
    // three steps have reported at this point, so the callback must not have run yet.
    reporters[0](QStringLiteral("again"));
    EXPECT_EQ(runs, 0);
    reporters[1](QStringLiteral("b"));
    // After the join has finished, a late repeat must not start the callback again or change what
    // it was given.
    reporters[1](QStringLiteral("b2"));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(got, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(PullJoinTest, DeliveriesFromSeveralThreadsFinishExactlyOnce)
{
    // A race between the last deliveries shows up in some runs and not in others, so the same
    // three-way delivery is repeated fifty times with a new join each round.
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> runs{0};
        auto reporters =
            PullJoin::make([&](const QString&, const QString&, const QString&) { ++runs; });
        std::vector<std::thread> threads;
        // The index is captured by value because the loop changes it while earlier threads may not
        // have started. The rest is captured by reference, which holds as long as the threads are
        // joined before reporters and runs go out of scope.
        for (int i = 0; i < 3; ++i)
            threads.emplace_back([&, i] { reporters[i](QString::number(i)); });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(runs.load(), 1);
    }
}

// ---- version tags ------------------------------------------------------------------------

TEST(NewerTagTest, LaterParsableTagWins)
{
    const QString a = QStringLiteral("2026-01-01 08:00:00.001");
    const QString b = QStringLiteral("2026-01-01 08:00:00.002");
    struct Case
    {
        QString current, candidate, newest;
    };
    // In order: an empty current tag gives way, an empty candidate changes nothing, a later
    // candidate wins, an earlier one loses, an unreadable candidate loses, and an unreadable
    // current tag gives way to a readable one. The two tags differ by a single millisecond, so the
    // comparison must keep the fraction.
    const QList<Case> cases{{QString(), b, b},
                            {a, QString(), a},
                            {a, b, b},
                            {b, a, b},
                            {a, QStringLiteral("junk"), a},
                            {QStringLiteral("junk"), b, b}};
    for (const Case& c : cases)
        EXPECT_EQ(AppCenter::newerTag(c.current, c.candidate), c.newest)
            << c.current.toStdString() << " / " << c.candidate.toStdString();
}

// ---- login status ------------------------------------------------------------------------

class LoginStatusTest : public StoreTest
{
};

TEST_F(LoginStatusTest, StatusAndCountersAreReadAndRegistrationFollowsStatusThree)
{
    AppCenter& center = AppCenter::sharedInstance();
    // The %1 stays open so that one text serves several statuses. With 3 the row is 3,1,0,2,ORG1,
    // which makes the join count 2 and the administered organisation ORG1.
    const QString answer = iq(QStringLiteral(
        "<operate xmlns='jabber:iq:group'><item status='200'><table><h>login-status,admin-count,"
        "apply-count,join-count,admin-org</h><r>%1,1,0,2,ORG1</r></table></item></operate>"));
    EXPECT_EQ(center.parseGetLogInStatus(parse(answer.arg(3))), 3);
    EXPECT_TRUE(center.appUser()->registerFinished);
    EXPECT_EQ(center.appObj()->orgJoinedNum, 2);
    EXPECT_EQ(center.appObj()->AdminOrgID, QStringLiteral("ORG1"));
    // Zero is an ordinary status and must stay distinct from -1, the result for an answer that
    // cannot be used. Reading it also clears registerFinished again, so the flag follows the
    // latest answer and does not stay set once it was true.
    EXPECT_EQ(center.parseGetLogInStatus(parse(answer.arg(0))), 0);
    EXPECT_FALSE(center.appUser()->registerFinished);
    EXPECT_EQ(center.parseGetLogInStatus(parse(iq(QStringLiteral(
                  "<operate xmlns='jabber:iq:group'><item status='404'/></operate>")))),
              -1);
    // A status that is not a number and an operate element without any item both end in -1, the
    // same as a 404 item.
    EXPECT_EQ(center.parseGetLogInStatus(parse(answer.arg(QStringLiteral("x")))), -1);
    EXPECT_EQ(center.parseGetLogInStatus(parse(iq(QStringLiteral("<operate/>")))), -1);
}

// ---- departments -------------------------------------------------------------------------

class DepartmentAnswerTest : public StoreTest
{
protected:
    // Stores D1 before the answer is read, so department_info starts with one row that the counts
    // below include. The returned object is the one the reader updates, so a test can look at its
    // tag afterwards as well as at the stored row.
    AppDepartmentPtr dept(const QString& tag = {})
    {
        auto d = std::make_shared<AppDepartment>();
        d->departmentId = QStringLiteral("D1");
        d->orgId = QStringLiteral("O1");
        d->parentId = QStringLiteral("0");
        d->eTag = tag;
        EXPECT_TRUE(store().insertDepartmentUseTransaction({d}));
        return d;
    }
    static QString deptAnswer(const QString& items)
    {
        return iq(QStringLiteral("<operate xmlns='jabber:iq:group' status='200' data='D1'>") +
                  items + QStringLiteral("</operate>"));
    }
};

TEST_F(DepartmentAnswerTest, FullAnswerStoresEveryKindAndTheNewestTag)
{
    const AppDepartmentPtr d = dept();
    const QString t1 = QStringLiteral("2026-01-01 08:00:00.010");
    const QString t2 = QStringLiteral("2026-01-01 08:00:00.020");
    // The reader goes by the position of the items: departments below, the department itself,
    // users, memberships, places. The two department items share a header, so swapping them would
    // change their meaning without any parse error.
    const QString answer = deptAnswer(
        item(QStringLiteral("200"), t1, DeptH,
             {QStringLiteral("D2,O1,D1,研发部,1,1,研发部,2"),
              QStringLiteral("D3,O1,D2,客户端组,1,1,客户端组,1")}) +
        item(QStringLiteral("200"), t1, DeptH, {QStringLiteral("D1,O1,0,总部,1,0,总部,3")}) +
        item(QStringLiteral("200"), t2, UserH,
             {userRow(QStringLiteral("U1"), QStringLiteral("张三")),
              userRow(QStringLiteral("U2"), QStringLiteral("李四"))}) +
        item(QStringLiteral("200"), t1, MemberH,
             {QStringLiteral("M1,O1,U1,,张三,,,,,,0,,,"),
              QStringLiteral("M2,O1,U2,,李四,,,,,,0,,,")}) +
        item(QStringLiteral("200"), t1, PlaceH,
             {QStringLiteral("MD1,O1,M1,U1,D2,经理,1,1,研发部"),
              QStringLiteral("MD2,O1,M2,U2,D3,,1,1,客户端组")}));
    EXPECT_TRUE(AppCenter::sharedInstance().parseDeptSummary(answered(answer, d)));
    // The newer tag t2 stands on the third of five items, so taking the tag of the first or the
    // last item would fail here.
    EXPECT_EQ(d->eTag, t2);
    // D1 was stored beforehand and is updated by the second item; D2 and D3 are new, which makes
    // three.
    EXPECT_EQ(count(QStringLiteral("department_info")), 3);
    EXPECT_EQ(count(QStringLiteral("org_member")), 2);
    EXPECT_EQ(count(QStringLiteral("org_member_department")), 2);
    EXPECT_EQ(store().loadDepartmentInfo(QStringLiteral("D1"))->eTag, t2);
    // Users of a department answer carry no profile tag of their own.
    EXPECT_TRUE(store().loadUserInfo(QStringLiteral("U1"))->eTag.isEmpty());
}

// A full answer is the whole state of what it speaks for: the department with everything below
// it, and each person's membership of the organisation. A person who left and came back under
// new ids stands once, where the answer says; what lies outside stays.
TEST_F(DepartmentAnswerTest, AFullAnswerReplacesTheRowsItSpeaksFor)
{
    const AppDepartmentPtr d = dept();
    // The two answers differ in tag, memberships and places alone. Departments and users stay
    // equal, so a difference in the result comes from the replaced rows.
    const auto answer = [](const QString& tag, const QStringList& members,
                           const QStringList& places) {
        return deptAnswer(
            item(QStringLiteral("200"), tag, DeptH,
                 {QStringLiteral("D2,O1,D1,研发部,1,1,研发部,2"),
                  QStringLiteral("D3,O1,D2,客户端组,1,1,客户端组,1")}) +
            item(QStringLiteral("200"), tag, DeptH, {QStringLiteral("D1,O1,0,总部,1,0,总部,3")}) +
            item(QStringLiteral("200"), tag, UserH,
                 {userRow(QStringLiteral("U1"), QStringLiteral("张三")),
                  userRow(QStringLiteral("U2"), QStringLiteral("李四"))}) +
            item(QStringLiteral("200"), tag, MemberH, members) +
            item(QStringLiteral("200"), tag, PlaceH, places));
    };
    ASSERT_TRUE(AppCenter::sharedInstance().parseDeptSummary(
        answered(answer(QStringLiteral("2026-01-01 08:00:00.010"),
                        {QStringLiteral("M1,O1,U1,,张三,,,,,,0,,,"),
                         QStringLiteral("M2,O1,U2,,李四,,,,,,0,,,")},
                        {QStringLiteral("MD1,O1,M1,U1,D2,经理,1,1,研发部"),
                         QStringLiteral("MD2,O1,M2,U2,D3,,1,1,客户端组")}),
                 d)));
    // Outside the answer: U1 in another organisation.
    sql(QStringLiteral("INSERT INTO org_member (_memberId, _orgId, _profileId) VALUES "
                       "('M9', 'O2', 'U1')"));
    sql(QStringLiteral("INSERT INTO org_member_department (_memberDeptId, _orgId, _memberId, "
                       "_profileId, _departmentId) VALUES ('MD9', 'O2', 'M9', 'U1', 'E1')"));

    // The first answer left its tag on the object. Clearing it puts the department back to having
    // no tag, as before a first pull.
    d->eTag.clear();
    ASSERT_TRUE(AppCenter::sharedInstance().parseDeptSummary(
        answered(answer(QStringLiteral("2026-01-01 08:00:00.020"),
                        {QStringLiteral("M3,O1,U1,,张三,,,,,,0,,,"),
                         QStringLiteral("M2,O1,U2,,李四,,,,,,0,,,")},
                        {QStringLiteral("MD3,O1,M3,U1,D3,,1,1,客户端组"),
                         QStringLiteral("MD2,O1,M2,U2,D3,,1,1,客户端组")}),
                 d)));
    // U1's membership M1 in O1 has given way to M3, while M9 in O2 stays because this answer says
    // nothing about that organisation. The same holds for the places: D2 is gone, D3 is new and E1
    // remains.
    EXPECT_EQ(sortedColumn(
                  sql(QStringLiteral("SELECT _memberId FROM org_member WHERE _profileId = 'U1'"))),
              (QStringList{QStringLiteral("M3"), QStringLiteral("M9")}));
    EXPECT_EQ(
        sortedColumn(sql(QStringLiteral("SELECT _departmentId FROM org_member_department WHERE "
                                        "_profileId = 'U1'"))),
        (QStringList{QStringLiteral("D3"), QStringLiteral("E1")}));
    // Checks the same outcome through the loader for department members. A leftover place would
    // show here as U1@D2 beside U1@D3, the same person twice in one organisation.
    QStringList tree;
    for (const AppUserPtr& u : store().loadDepartmentMemberAsCache())
        tree << u->profileId + QLatin1Char('@') + u->departmentId;
    tree.sort();
    EXPECT_EQ(tree, (QStringList{QStringLiteral("U1@D3"), QStringLiteral("U1@E1"),
                                 QStringLiteral("U2@D3")}));
}

TEST_F(DepartmentAnswerTest, UnchangedItemsStoreNothingAndReportNoChange)
{
    const QString tag = QStringLiteral("2026-01-01 08:00:00.010");
    const AppDepartmentPtr d = dept(tag);
    QString items;
    for (int i = 0; i < 5; ++i)
        items += QStringLiteral("<item status='204' etag='%1'/>").arg(tag);
    // The table may hold users before the test begins, so the count is compared with what was
    // there and not with zero.
    const qint64 seeded = count(QStringLiteral("user_info"));
    EXPECT_FALSE(AppCenter::sharedInstance().parseDeptSummary(answered(deptAnswer(items), d)));
    EXPECT_EQ(count(QStringLiteral("user_info")), seeded);
    EXPECT_EQ(d->eTag, tag);
}

TEST_F(DepartmentAnswerTest, ChangesRemoveFlaggedRowsAndUpsertTheRest)
{
    const AppDepartmentPtr d = dept();
    const QString t1 = QStringLiteral("2026-01-01 08:00:00.010");
    // Starting state for the changes: U1 and U2 both placed in D2, and D2 under its old name. The
    // empty 204 item keeps the second position for D1, which this answer leaves as it is.
    ASSERT_TRUE(AppCenter::sharedInstance().parseDeptSummary(
        answered(deptAnswer(item(QStringLiteral("200"), t1, DeptH,
                                 {QStringLiteral("D2,O1,D1,旧名,1,1,旧名,0")}) +
                            item(QStringLiteral("204"), t1, DeptH, {}) +
                            item(QStringLiteral("200"), t1, UserH,
                                 {userRow(QStringLiteral("U1"), QStringLiteral("甲")),
                                  userRow(QStringLiteral("U2"), QStringLiteral("乙"))}) +
                            item(QStringLiteral("200"), t1, MemberH,
                                 {QStringLiteral("M1,O1,U1,,甲,,,,,,0,,,"),
                                  QStringLiteral("M2,O1,U2,,乙,,,,,,0,,,")}) +
                            item(QStringLiteral("200"), t1, PlaceH,
                                 {QStringLiteral("MD1,O1,M1,U1,D2,,1,1,x"),
                                  QStringLiteral("MD2,O1,M2,U2,D2,,1,1,x")})),
                 d)));
    const QString t2 = QStringLiteral("2026-01-01 08:00:00.020");
    // Status 206 marks a list of changes, where each row carries a modify-flag at its end. U2
    // leaves with -1 in the user, member and place items, U3 arrives with 1, and D2 is renamed. U1
    // is not mentioned and must stay, whereas in a 200 answer missing rows are removed.
    const QString answer = deptAnswer(
        item(QStringLiteral("206"), t2, DeptH + QStringLiteral(",modify-flag"),
             {QStringLiteral("D2,O1,D1,新名,1,1,新名,0,1")}) +
        item(QStringLiteral("204"), t1, DeptH, {}) +
        item(QStringLiteral("206"), t2, UserH + QStringLiteral(",modify-flag"),
             {userRow(QStringLiteral("U2"), QStringLiteral("乙"), QStringLiteral("-1")),
              userRow(QStringLiteral("U3"), QStringLiteral("丙"), QStringLiteral("1"))}) +
        item(QStringLiteral("206"), t2, MemberH + QStringLiteral(",modify-flag"),
             {QStringLiteral("M2,O1,U2,,乙,,,,,,0,,,,-1"),
              QStringLiteral("M3,O1,U3,,丙,,,,,,0,,,,1")}) +
        item(QStringLiteral("206"), t2, PlaceH + QStringLiteral(",modify-flag"),
             {QStringLiteral("MD2,O1,M2,U2,D2,,1,1,x,-1"),
              QStringLiteral("MD3,O1,M3,U3,D2,,1,1,x,1")}));
    EXPECT_TRUE(AppCenter::sharedInstance().parseDeptSummary(answered(answer, d)));
    EXPECT_EQ(store().loadDepartmentInfo(QStringLiteral("D2"))->name, QStringLiteral("新名"));
    // M1 and M2, less M2, plus M3 gives two. The total alone would also fit if nothing had
    // happened, so the lookups for U2 and U3 below show who actually left and who came.
    EXPECT_EQ(count(QStringLiteral("org_member"), QStringLiteral("_orgId = 'O1'")), 2);
    EXPECT_EQ(count(QStringLiteral("org_member_department")), 2);
    EXPECT_TRUE(store().loadO_M_D(QStringLiteral("U2")).isEmpty());
    EXPECT_EQ(store().loadO_M_D(QStringLiteral("U3")).size(), 1);
    EXPECT_EQ(d->eTag, t2);
}

TEST_F(DepartmentAnswerTest, MalformedAnswersNeitherCrashNorLoseTheOtherRows)
{
    const AppDepartmentPtr d = dept();
    const QString t = QStringLiteral("2026-01-01 08:00:00.010");
    const QString answer = deptAnswer(
        // No table at all, a status nobody knows, rows shorter and longer than the header, a
        // department that is its own parent, one without an id, a tag that is no time.
        QStringLiteral("<item status='200' etag='%1'/>").arg(t) +
        item(QStringLiteral("299"), t, DeptH, {QStringLiteral("D9,O1,D1,x,1,1,x,0")}) +
        item(QStringLiteral("200"), QStringLiteral("not-a-time"), UserH,
             {QStringLiteral("U1,U1,,短"), userRow(QStringLiteral("U2"), QStringLiteral("长")) +
                                               QStringLiteral(",extra,extra")}) +
        item(QStringLiteral("200"), t, MemberH, {QStringLiteral("M1,O1,U1")}) +
        item(QStringLiteral("200"), t, PlaceH, {QStringLiteral("MD1,O1,M1,U1,D1")}) +
        item(QStringLiteral("200"), QStringLiteral("2026-01-01 08:00:00.099"), DeptH,
             {QStringLiteral("D8,O1,D1,x,1,1,x,0")}));
    const qint64 seeded = count(QStringLiteral("user_info"));
    EXPECT_TRUE(AppCenter::sharedInstance().parseDeptSummary(answered(answer, d)));
    // Both odd user rows are stored: the short one, with its missing columns, and the long one,
    // with its extra values left out of account.
    EXPECT_EQ(count(QStringLiteral("user_info")), seeded + 2);
    // The one row is D1 from dept(). D9 came under an unknown status and D8 in an item past the
    // fifth, so neither is stored.
    EXPECT_EQ(count(QStringLiteral("department_info")), 1); // the sixth item gives only its tag
    // The unreadable tag is passed over and the latest readable one wins, even though it comes
    // from the item whose rows are not used.
    EXPECT_EQ(d->eTag, QStringLiteral("2026-01-01 08:00:00.099"));

    // A department that names itself as parent would form a loop in the tree, and one without an
    // id could not be found again. Both are skipped, and D6 from the same item is still stored.
    const QString selfParent = deptAnswer(
        item(QStringLiteral("200"), t, DeptH,
             {QStringLiteral("D5,O1,D5,自己,1,1,x,0"), QStringLiteral(",O1,D1,无号,1,1,x,0"),
              QStringLiteral("D6,O1,D1,正常,1,1,x,0")}));
    // Works on a copy so that clearing the tag and reading this answer leave d and its tag alone.
    auto other = std::make_shared<AppDepartment>(*d);
    other->eTag.clear();
    AppCenter::sharedInstance().parseDeptSummary(answered(selfParent, other));
    EXPECT_FALSE(store().loadDepartmentInfo(QStringLiteral("D5")));
    EXPECT_TRUE(store().loadDepartmentInfo(QStringLiteral("D6")));

    for (const QString& bad :
         {iq(QStringLiteral("<operate xmlns='jabber:iq:group' status='404'/>")),
          QStringLiteral("<iq type='result' id='t'/>")}) {
        EXPECT_FALSE(AppCenter::sharedInstance().parseDeptSummary(answered(bad, d)));
    }
    // The same answer that stored rows above is refused when the request brings no department
    // along, as there is nothing to attach the result to.
    EXPECT_FALSE(AppCenter::sharedInstance().parseDeptSummary(answered(answer)));
}

TEST_F(DepartmentAnswerTest, AFailedBatchLeavesTheTagWhereItWas)
{
    const QString old = QStringLiteral("2026-01-01 08:00:00.001");
    const AppDepartmentPtr d = dept(old);
    AppUserPtr me = AppCenter::sharedInstance().appUser();
    me->rootETag = old;
    // Closing the store makes the writes fail. It has to come after dept(), which still needs to
    // store its row.
    store().closeDB();
    const QString t = QStringLiteral("2026-01-01 08:00:00.050");
    EXPECT_FALSE(AppCenter::sharedInstance().parseDeptSummary(answered(
        deptAnswer(item(QStringLiteral("200"), t, DeptH, {QStringLiteral("D2,O1,D1,x,1,1,x,0")})),
        d)));
    // The tag is sent with the next request and says what is already held. Had it moved on to t
    // although nothing was stored, the next pull could be answered as unchanged and the lost rows
    // would not come again.
    EXPECT_EQ(d->eTag, old);
    EXPECT_FALSE(AppCenter::sharedInstance().parseRootDeptSummary(
        answered(iq(QStringLiteral("<operate xmlns='jabber:iq:group' status='200'>") +
                    item(QStringLiteral("200"), t, DeptH, {QStringLiteral("D1,O1,0,x,1,1,x,0")}) +
                    QStringLiteral("</operate>")))));
    EXPECT_EQ(me->rootETag, old);
}

TEST_F(DepartmentAnswerTest, RootAnswersKeepTheRootTagAndRemovalsLeaveTheOrganisation)
{
    AppUserPtr me = AppCenter::sharedInstance().appUser();
    // Makes the signed-in user a member of O2, so that the removal of that organisation's root
    // department further down has a membership to take away.
    auto member = std::make_shared<OrgMember>();
    member->memberId = QStringLiteral("M1");
    member->orgId = QStringLiteral("O2");
    member->profileId = me->profileId;
    ASSERT_TRUE(store().insertOrg_memberUseTransaction({member}));
    const QString t = QStringLiteral("2026-01-01 08:00:00.050");
    // No context is attached to these requests, because the root tag is kept on the signed-in user
    // and not on a department object.
    const auto root = [](const QString& items) {
        return answered(iq(QStringLiteral("<operate xmlns='jabber:iq:group' status='200'>") +
                           items + QStringLiteral("</operate>")));
    };
    EXPECT_TRUE(AppCenter::sharedInstance().parseRootDeptSummary(
        root(item(QStringLiteral("200"), t, DeptH,
                  {QStringLiteral("R1,O1,0,甲公司,1,0,甲公司,9"),
                   QStringLiteral("R2,O2,0,乙学校,1,0,乙学校,9")}))));
    EXPECT_EQ(me->rootETag, t);
    EXPECT_FALSE(AppCenter::sharedInstance().parseRootDeptSummary(
        root(QStringLiteral("<item status='204' etag='%1'/>").arg(t))));
    const QString t2 = QStringLiteral("2026-01-01 08:00:00.060");
    EXPECT_TRUE(AppCenter::sharedInstance().parseRootDeptSummary(
        root(item(QStringLiteral("206"), t2, DeptH + QStringLiteral(",modify-flag"),
                  {QStringLiteral("R2,O2,0,乙学校,1,0,乙学校,9,-1")}))));
    // The flag -1 on R2 removes more than the department row: the user's own membership of O2, the
    // organisation named in that row, goes with it.
    EXPECT_FALSE(store().loadDepartmentInfo(QStringLiteral("R2")));
    EXPECT_TRUE(store().loadOrg_member(me->profileId).isEmpty());
    // An item without a tag counts as a different tag.
    EXPECT_TRUE(AppCenter::sharedInstance().parseRootDeptSummary(
        root(QStringLiteral("<item status='204'/>"))));
    // The empty tag is taken over even though the item's status is 204. This differs from
    // newerTag, where an empty candidate leaves the current tag in place.
    EXPECT_TRUE(me->rootETag.isEmpty());
}

// ---- member profiles and organisations ---------------------------------------------------

class MemberProfileTest : public StoreTest
{
protected:
    static QString profileAnswer(const QString& items, const QString& data = QStringLiteral("P-me"))
    {
        // The arg() call applies to the opening tag alone, before the items are added, so percent
        // signs in their rows are not touched. The data attribute names the person the answer is
        // about.
        return iq(
            QStringLiteral("<operate xmlns='jabber:iq:group' status='200' data='%1'>").arg(data) +
            items + QStringLiteral("</operate>"));
    }
};

TEST_F(MemberProfileTest, NewestItemTagIsStoredForTheAccount)
{
    const QString t = QStringLiteral("2026-01-01 08:00:00.030");
    // A profile answer has three items: user, memberships, places. The newest tag is on the first
    // and the oldest on the second, so neither the last item nor the order of reading may decide
    // which tag is kept.
    const QString answer =
        profileAnswer(item(QStringLiteral("200"), t, UserH,
                           {userRow(QStringLiteral("P-me"), QStringLiteral("我"))}) +
                      item(QStringLiteral("200"), QStringLiteral("2026-01-01 08:00:00.010"),
                           MemberH, {QStringLiteral("M1,O1,P-me,,我,,,,,,0,,,")}) +
                      item(QStringLiteral("200"), QStringLiteral("2026-01-01 08:00:00.020"), PlaceH,
                           {QStringLiteral("MD1,O1,M1,P-me,D1,,1,1,x")}));
    EXPECT_TRUE(AppCenter::sharedInstance().parseMyDetailInfo(answered(answer, QString()),
                                                              QStringLiteral("pw")));
    // Here the tag is written to the user's record, whereas users that arrive with a department
    // answer are stored without one.
    EXPECT_EQ(store().loadUserInfo(QStringLiteral("P-me"))->eTag, t);
    EXPECT_EQ(AppCenter::sharedInstance().appUser()->nickName, QStringLiteral("我"));
    EXPECT_EQ(AppCenter::sharedInstance().appUser()->PW, QStringLiteral("pw"));
    // The stored membership names O1, but this test stores no details of that organisation, so it
    // is reported as one still to be fetched.
    EXPECT_EQ(store().newOrgNeedDownloadInfo(QStringLiteral("P-me")),
              QStringList{QStringLiteral("O1")});
    // The same tag again: nothing changed, the user record keeps its password.
    QString unchanged;
    for (int i = 0; i < 3; ++i)
        unchanged += QStringLiteral("<item status='204' etag='%1'/>").arg(t);
    // Two different values, "kept" on the user and "other" in the call, show that the password is
    // taken over when the answer brings a change and not when it is unchanged.
    AppCenter::sharedInstance().appUser()->PW = QStringLiteral("kept");
    EXPECT_FALSE(AppCenter::sharedInstance().parseMyDetailInfo(
        answered(profileAnswer(unchanged), t), QStringLiteral("other")));
    EXPECT_EQ(AppCenter::sharedInstance().appUser()->PW, QStringLiteral("kept"));
}

TEST_F(MemberProfileTest, UnknownMemberAndRemovedUsers)
{
    EXPECT_FALSE(AppCenter::sharedInstance().parsePersonOMDInfo(answered(
        profileAnswer(QStringLiteral("<item status='404' etag='2026-01-01 08:00:00.030'/>")),
        QString())));
    // U9 is stored first so that the row flagged -1 has something to remove. A removal counts as a
    // change, hence the true result.
    store().insertUserInfoUseTransaction({user(QStringLiteral("U9"))});
    const QString answer = profileAnswer(
        item(QStringLiteral("206"), QStringLiteral("2026-01-01 08:00:00.040"),
             UserH + QStringLiteral(",modify-flag"),
             {userRow(QStringLiteral("U9"), QStringLiteral("走了"), QStringLiteral("-1"))}),
        QStringLiteral("U9"));
    EXPECT_TRUE(AppCenter::sharedInstance().parsePersonOMDInfo(answered(answer, QString())));
}

// A full profile answer is the person's whole state: memberships and places it does not list go,
// whatever organisation they were in; another person's stay.
TEST_F(MemberProfileTest, AFullAnswerIsThePersonsWholeState)
{
    // Three memberships: U1 in O1 and in O2, and U5 in O1. U1's should all be replaced, whatever
    // the organisation, while U5 shares an organisation with U1 and must be left alone.
    sql(QStringLiteral("INSERT INTO org_member (_memberId, _orgId, _profileId) VALUES ('M1', "
                       "'O1', 'U1'), ('M9', 'O2', 'U1'), ('M5', 'O1', 'U5')"));
    sql(QStringLiteral("INSERT INTO org_member_department (_memberDeptId, _orgId, _memberId, "
                       "_profileId, _departmentId) VALUES ('MD1', 'O1', 'M1', 'U1', 'D1'), ('MD9', "
                       "'O2', 'M9', 'U1', 'E1'), ('MD5', 'O1', 'M5', 'U5', 'D1')"));
    const QString t = QStringLiteral("2026-01-01 08:00:00.030");
    const QString answer = profileAnswer(
        item(QStringLiteral("200"), t, UserH,
             {userRow(QStringLiteral("U1"), QStringLiteral("张三"))}) +
            item(QStringLiteral("200"), t, MemberH, {QStringLiteral("M3,O1,U1,,张三,,,,,,0,,,")}) +
            item(QStringLiteral("200"), t, PlaceH, {QStringLiteral("MD3,O1,M3,U1,D2,,1,1,x")}),
        QStringLiteral("U1"));
    ASSERT_TRUE(AppCenter::sharedInstance().parsePersonOMDInfo(answered(answer, QString())));
    // M9 goes although it belongs to O2, which the answer does not mention. A department answer
    // would have kept it, since that speaks for one organisation and this one for the whole
    // person.
    EXPECT_EQ(sortedColumn(sql(QStringLiteral("SELECT _memberId FROM org_member"))),
              (QStringList{QStringLiteral("M3"), QStringLiteral("M5")}));
    EXPECT_EQ(sortedColumn(sql(QStringLiteral("SELECT _memberDeptId FROM org_member_department"))),
              (QStringList{QStringLiteral("MD3"), QStringLiteral("MD5")}));
}

TEST_F(MemberProfileTest, OrganisationDetailsAndSummaries)
{
    // The membership has to be stored before the organisations are read, because the external name
    // is taken from it when O6 turns out to be of type 6.
    auto parent = std::make_shared<OrgMember>();
    parent->memberId = QStringLiteral("M5");
    parent->orgId = QStringLiteral("O6");
    parent->profileId = QStringLiteral("U5");
    parent->remarkName = QStringLiteral("小红家长");
    parent->identityName = QStringLiteral("家长");
    ASSERT_TRUE(store().insertOrg_memberUseTransaction({parent}));
    const QString orgs = iq(QStringLiteral(
        "<operate xmlns='jabber:iq:group'><item><table><h>org-id,name,abbr-name,type,logo,email,"
        "web-address,description,agree-type,mbr-count,call-orgid,call-orgpwd,auth</h>"
        "<r>O1,示例科技,示例,0,,,,,0,3,,,1</r><r>O6,家校群,家校,6,,,,,1,2,,,1</r></table></item>"
        "</operate>"));
    AppCenter::sharedInstance().parseOrgsInfoDetail(parse(orgs));
    EXPECT_TRUE(store().loadOrg(QStringLiteral("O1")));
    EXPECT_EQ(store().loadOrg(QStringLiteral("O6"))->type, 6);
    // Organisations of type 6: a parent's remark name becomes the external name.
    EXPECT_EQ(AppCenter::sharedInstance().externalNameDic().value(QStringLiteral("U5")),
              QStringLiteral("小红家长"));

    // The columns come in another order than in the details above, with mbr-count third and
    // agree-type fifth. The row O1,示例科技,3,,1,1 must still give a count of 3 and an agree type of
    // 1, so values have to be found by header name.
    const QString search = iq(QStringLiteral(
        "<operate xmlns='jabber:iq:group' status='200'><item status='200'><table><h>org-id,name,"
        "mbr-count,logo,agree-type,auth</h><r>O1,示例科技,3,,1,1</r></table></item></operate>"));
    const QList<AppOrganizationPtr> found =
        AppCenter::sharedInstance().parserOrgInfo(parse(search));
    // ASSERT, because first() on an empty list is not allowed and the test has to stop here if
    // nothing was found.
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->agreeType, 1);
    EXPECT_EQ(found.first()->orgMenberCount, 3);
    // The operate element says 200 while its item says 404. The list is empty and the reported
    // result is the item's 404, not the outer status.
    const XMLElementPtr none = parse(iq(QStringLiteral(
        "<operate xmlns='jabber:iq:group' status='200'><item status='404'/></operate>")));
    EXPECT_TRUE(AppCenter::sharedInstance().parserOrgInfo(none).isEmpty());
    EXPECT_EQ(AppCenter::sharedInstance().parserSearchOrgResult(none), QStringLiteral("404"));
    EXPECT_TRUE(AppCenter::sharedInstance()
                    .parseOrgsInfo(parse(iq(QStringLiteral("<operate><item><table><h>org-id</h>"
                                                           "</table></item></operate>"))))
                    .isEmpty());

    // A refused application gives no value at all, whereas an accepted one gives a list with the
    // item's status followed by the application id.
    EXPECT_FALSE(
        AppCenter::sharedInstance()
            .parserApplyOrg(parse(iq(QStringLiteral("<operate status='403'><item/></operate>"))))
            .has_value());
    const auto applied = AppCenter::sharedInstance().parserApplyOrg(parse(iq(QStringLiteral(
        "<operate status='200'><item status='200'><table><h>member-apply-id</h><r>A1</r></table>"
        "</item></operate>"))));
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(*applied, (QStringList{QStringLiteral("200"), QStringLiteral("A1")}));
    const auto mine = AppCenter::sharedInstance().parserApplyORGStatus(parse(iq(QStringLiteral(
        "<operate status='200'><item status='200'><table><h>member-apply-id,org-id,join-status</h>"
        "<r>A1,O1,0</r><r>A2,O2,-1</r></table></item></operate>"))));
    ASSERT_EQ(mine.size(), 2);
    // The join status may be negative, so it has to be read as a signed number.
    EXPECT_EQ(mine.at(1)->joinStatus, -1);
    // The item carries a code but no status, so the "200" returned comes from the operate element.
    EXPECT_EQ(AppCenter::sharedInstance().parserCodeJoinOrg(parse(
                  iq(QStringLiteral("<operate status='200'><item code='0070726'/></operate>")))),
              QStringLiteral("200"));
    const auto photos = AppCenter::sharedInstance().parseHeadPhotos(
        parse(iq(QStringLiteral("<x><field var='a'/></x>"))));
    EXPECT_TRUE(photos.isEmpty());
}
