// ctest-label: net
// ctest-timeout: 120
// What the devserver serves from the demo seed on bare streams: the organisations' kinds and the
// fields their cards show, chat-picture addresses with the picture's size, the helper's avatar
// on its own file server, the presence probe and the notice of a join by code.
#include "DemoServerTest.h"
#include "support/TestSupport.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtGui/QImage>
#include <QtNetwork/QHttpMultiPart>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <gtest/gtest.h>

namespace {

// Signs raw terminals in to the demo server, sends hand-written stanzas and checks the answers
// against the seeded accounts and organisations. An organisation answer goes through tables(),
// which makes one Rows of each item, and the tests then look up cells by column name. Pictures go
// to and from the file server through http(), at the address fileServer() builds. The terminals
// read their stream in order, and what one helper has read is gone for the next, so the order of
// waits and requests within a test matters.
const QString kPassword = QStringLiteral("demo1234");

// One table of an answer: its header's names and its rows, split at the commas.
struct Rows
{
    QStringList header;
    QList<QStringList> rows;
    // Out-of-range lookups are harmless here: an unknown column gives index -1, and QList::value
    // answers a missing row or cell with an empty one. An empty result therefore does not tell a
    // missing column from an empty cell. The cell is trimmed, but header names are compared as
    // they came.
    QString value(int row, const QString& column) const
    {
        return rows.value(row).value(header.indexOf(column)).trimmed();
    }
    // The rows whose `column` holds `value`.
    Rows where(const QString& column, const QString& value) const
    {
        // The header goes along into the result, so that value() and where() work on it too, with
        // rows counted from 0 again.
        Rows found{header, {}};
        for (int i = 0; i < rows.size(); ++i) {
            // The parameter `value` hides the method of the same name, hence `this->`.
            if (this->value(i, column) == value)
                found.rows << rows.at(i);
        }
        return found;
    }
};

class DemoSeedNetTest : public DemoServerTest
{
protected:
    // The table of each item of an organisation-service answer, in order.
    static QList<Rows> tables(const XMLElementPtr& answer)
    {
        // A null answer or one without `operate` gives an empty list, so a caller's size check
        // fails before it indexes anything.
        QList<Rows> out;
        const XMLElementPtr op =
            answer ? answer->elementForName(QStringLiteral("operate")) : nullptr;
        for (const XMLElementPtr& item :
             op ? op->elementsForName(QStringLiteral("item")) : QList<XMLElementPtr>()) {
            // An item without a table still adds an empty Rows. The positions in the list thus
            // stay those of the items, which callers rely on when they take at(1) or at(2).
            Rows rows;
            const XMLElementPtr table = item->elementForName(QStringLiteral("table"));
            if (const XMLElementPtr h =
                    table ? table->elementForName(QStringLiteral("h")) : nullptr)
                rows.header = h->stringValue().split(u',');
            // Empty parts are kept, so "a,,c" gives three cells and the third still lines up with
            // the third header name. A comma inside a value would shift the cells after it.
            for (const XMLElementPtr& r :
                 table ? table->elementsForName(QStringLiteral("r")) : QList<XMLElementPtr>())
                rows.rows << r->stringValue().split(u',');
            out << rows;
        }
        return out;
    }
    // Each entry of `rows` becomes one `r` element: "9001" and "9002" give <r>9001</r><r>9002</r>.
    // The texts go in unescaped, so they must already be valid XML content. The three arguments
    // are filled in by one arg() call, so a percent sign in a row is not taken for another place
    // marker.
    static QString orgRequest(const QString& id, const QString& oper, const QStringList& rows)
    {
        QString r;
        for (const QString& row : rows)
            r += QStringLiteral("<r>%1</r>").arg(row);
        return QStringLiteral(
                   "<iq type='get' to='group.q' id='%1'><operate xmlns='jabber:iq:group' "
                   "app='org' oper='%2'><item><table><h>x</h>%3</table></item>"
                   "</operate></iq>")
            .arg(id, oper, r);
    }
    // The body of an HTTP GET or POST on the server's file server, and its status.
    QByteArray http(const QString& address, int* status, const QByteArray& picture = {})
    {
        QNetworkAccessManager network;
        QNetworkReply* reply = nullptr;
        // An empty `picture` selects GET, so this helper cannot upload an empty file.
        if (picture.isEmpty()) {
            reply = network.get(QNetworkRequest(QUrl(address)));
        } else {
            auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"file\"; filename=\"file\""));
            part.setBody(picture);
            multipart->append(part);
            reply = network.post(QNetworkRequest(QUrl(address)), multipart);
            // post() does not take over the multipart, which must stay alive while it is being
            // sent. As a child of the reply it lasts as long as the transfer and is deleted with
            // it; it can get this parent only once post() has returned the reply.
            multipart->setParent(reply);
        }
        // The outcome of the wait is not checked here. A request that got no HTTP answer has no
        // status attribute, which toInt() turns into 0, so the callers' comparison with 200 fails.
        TestSupport::waitUntil([&] { return reply->isFinished(); }, 10000);
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return body;
    }
    QString fileServer() const
    {
        // There is no slash at the end; callers add the path with its own.
        return QStringLiteral("http://%1:%2").arg(server->address()).arg(server->filePort());
    }
};

TEST_F(DemoSeedNetTest, EachOrganisationHasTheKindItsCardReadsAndTheFieldsOfThatCard)
{
    RawTerminal a(*server);
    ASSERT_FALSE(a.signIn(QStringLiteral("13900000001"), kPassword).isEmpty());
    // Four ids go out in one request and come back as rows of a single table, hence one item in
    // the answer and four lookups in it below.
    const QList<Rows> orgs =
        tables(ask(a, QStringLiteral("o1"),
                   orgRequest(QStringLiteral("o1"), QStringLiteral("get-org"),
                              {QStringLiteral("9001"), QStringLiteral("9002"),
                               QStringLiteral("9003"), QStringLiteral("9004")})));
    ASSERT_EQ(orgs.size(), 1);
    // The cards: 0 a company, 2 a family, any other kind (6 here) a school.
    const struct
    {
        const char* orgId;
        const char* kind;
    } kinds[] = {{"9001", "0"}, {"9002", "6"}, {"9003", "2"}, {"9004", "0"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.orgId);
        // Rows are found by id, so the order in which the server lists the organisations does not
        // matter.
        const Rows org = orgs.at(0).where(QStringLiteral("org-id"), QLatin1String(k.orgId));
        ASSERT_EQ(org.rows.size(), 1);
        EXPECT_EQ(org.value(0, QStringLiteral("type")), QLatin1String(k.kind));
    }

    // 张伟's memberships and places, as his card reads them.
    const QList<Rows> mine =
        tables(ask(a, QStringLiteral("m1"),
                   orgRequest(QStringLiteral("m1"), QStringLiteral("get-member-profile"),
                              {QStringLiteral("100001")})));
    // The second table is read as the memberships and the third as the places; this check guards
    // both at() calls below.
    ASSERT_EQ(mine.size(), 3);
    const Rows& members = mine.at(1);
    const Rows& places = mine.at(2);
    for (const char* company : {"9001", "9004"}) {
        SCOPED_TRACE(company);
        const Rows place = places.where(QStringLiteral("org-id"), QLatin1String(company));
        ASSERT_EQ(place.rows.size(), 1);
        EXPECT_FALSE(place.value(0, QStringLiteral("duty-name")).isEmpty());
        EXPECT_FALSE(place.value(0, QStringLiteral("path-name")).isEmpty());
    }
    const Rows parent = members.where(QStringLiteral("org-id"), QStringLiteral("9002"));
    ASSERT_EQ(parent.rows.size(), 1);
    EXPECT_EQ(parent.value(0, QStringLiteral("identity-name")), QStringLiteral("家长"));
    EXPECT_EQ(parent.value(0, QStringLiteral("children-name")), QStringLiteral("张小宝"));
    // No row check is needed first: without a matching row value() gives an empty string, and the
    // comparison fails.
    EXPECT_EQ(places.where(QStringLiteral("org-id"), QStringLiteral("9002"))
                  .value(0, QStringLiteral("path-name")),
              QStringLiteral("一年级一班"));
    const Rows family = members.where(QStringLiteral("org-id"), QStringLiteral("9003"));
    ASSERT_EQ(family.rows.size(), 1);
    // The column is looked up under exactly this spelling; any other would find no column and read
    // as empty.
    EXPECT_EQ(family.value(0, QStringLiteral("childeren-relationship")), QStringLiteral("父亲"));
    EXPECT_FALSE(family.value(0, QStringLiteral("name")).isEmpty());
    EXPECT_FALSE(family.value(0, QStringLiteral("tel-office")).isEmpty());
}

TEST_F(DemoSeedNetTest, AChatPictureAddressCarriesThePicturesWidthAndHeight)
{
    // One picture is wide and one is tall, so swapped sides would show: the first must give
    // 240x120, not 120x240. The two formats also make the server read the size from both JPEG and
    // PNG data.
    const struct
    {
        int width, height;
        const char* format;
    } pictures[] = {{240, 120, "JPG"}, {90, 300, "PNG"}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.format);
        QImage picture(p.width, p.height, QImage::Format_RGB32);
        picture.fill(QColor(40, 110, 235));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, p.format));
        // The hash is taken over the encoded file that is uploaded, not over the pixels.
        const QString hash =
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
        int status = 0;
        const QByteArray answer =
            http(fileServer() + QStringLiteral("/upload?category=pub&type=im&&fileName="
                                               "p.jpg&hashCode=%1&profileId=100002&"
                                               "needIcon=true")
                                    .arg(hash),
                 &status, bytes);
        ASSERT_EQ(status, 200) << answer.constData();
        // An answer that is not a JSON object, or has no `url`, gives an empty string here, and
        // the size comparisons below then fail.
        const QString url =
            QJsonDocument::fromJson(answer).object().value(QStringLiteral("url")).toString();
        const QUrlQuery query{QUrl(url)};
        const QString size = QStringLiteral("%1x%2").arg(p.width).arg(p.height);
        // The picture's own size is expected in both fields, 90x300 for the second one.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("picSize")), size) << url.toStdString();
        EXPECT_EQ(query.queryItemValue(QStringLiteral("srcPicSize")), size) << url.toStdString();
        // The full size is there under its own id.
        const QByteArray served = http(fileServer() + QStringLiteral("/download?fileId=") +
                                           query.queryItemValue(QStringLiteral("srcFileId")),
                                       &status);
        EXPECT_EQ(status, 200);
        // The comparison is byte for byte: a picture encoded anew would fail even with the same
        // width and height.
        EXPECT_EQ(served, bytes);
    }
}

TEST_F(DemoSeedNetTest, TheHelpersAvatarIsServedByTheServersOwnFileServer)
{
    RawTerminal a(*server);
    ASSERT_FALSE(a.signIn(QStringLiteral("13900000001"), kPassword).isEmpty());
    const XMLElementPtr answer =
        ask(a, QStringLiteral("h1"),
            QStringLiteral("<iq to='sec.q' id='h1' type='get'><sec xmlns='sec.vane' "
                           "action='getconfig'><item type='1'></item></sec></iq>"));
    ASSERT_TRUE(answer);
    const XMLElementPtr sec = answer->elementForName(QStringLiteral("sec"));
    const XMLElementPtr item = sec ? sec->elementForName(QStringLiteral("item")) : nullptr;
    const XMLElementPtr table = item ? item->elementForName(QStringLiteral("table")) : nullptr;
    ASSERT_TRUE(table);
    const QStringList header =
        table->elementForName(QStringLiteral("h"))->stringValue().split(u',');
    const QStringList row = table->elementForName(QStringLiteral("r"))->stringValue().split(u',');
    // The column has to be named as the server spells it. If it is missing, the index is -1, the
    // cell is empty and the prefix check below fails.
    const QString avatar = row.value(header.indexOf(QStringLiteral("avator")));
    // The slash ends the port number: without it an address on port 41001 would pass for a server
    // on port 4100.
    ASSERT_TRUE(avatar.startsWith(fileServer() + u'/')) << avatar.toStdString();
    int status = 0;
    // fromData gives a null image for bytes that are no picture, so an error page served with
    // status 200 fails the last check.
    const QImage picture = QImage::fromData(http(avatar, &status));
    EXPECT_EQ(status, 200);
    EXPECT_FALSE(picture.isNull());
}

// A file to a one-to-one peer waits for the answer to "is the peer's desktop on line": the probe
// is answered at once with the peer's terminals, and with an unavailable desktop when it has none.
TEST_F(DemoSeedNetTest, ThePresenceProbeAnswersAtOnceForAnOnlineAndAnOfflineDesktop)
{
    // A asks, B is a peer with a desktop, and the third account is signed in on a phone alone.
    RawTerminal a(*server), b(*server), phone(*server);
    ASSERT_FALSE(
        a.signIn(QStringLiteral("13900000001"), kPassword, QStringLiteral("pc_win")).isEmpty());
    ASSERT_FALSE(
        b.signIn(QStringLiteral("13900000002"), kPassword, QStringLiteral("pc_win")).isEmpty());
    ASSERT_FALSE(
        phone.signIn(QStringLiteral("13900000003"), kPassword, QStringLiteral("iPhone")).isEmpty());
    // Reads what reaches A until a presence from that terminal came (as friends, A gets theirs).
    const auto seen = [&](const QString& from, const QString& type) {
        // Up to 20 stanzas are read and the ones that do not match are dropped; it gives up early
        // when next() returns nothing. An empty `type` asks for an available presence, which
        // carries no type attribute.
        for (int i = 0; i < 20; ++i) {
            const XMLElementPtr e = a.next();
            if (!e)
                return false;
            if (e->name() == QLatin1String("presence") &&
                e->attribute(QStringLiteral("from")) == from &&
                e->attribute(QStringLiteral("type")) == type)
                return true;
        }
        return false;
    };
    // Waiting for this presence and the phone's does two things: the server knows both terminals
    // before the first probe, and the presences are off A's stream, where probe() would otherwise
    // count them as answers.
    b.send(QStringLiteral("<presence><show>dnd</show></presence>"));
    ASSERT_TRUE(seen(QStringLiteral("100002@q/pc_win"), QString()));
    phone.send(QStringLiteral("<presence/>"));
    ASSERT_TRUE(seen(QStringLiteral("100003@q/iPhone"), QString()));

    // The result, then `count` presences, each within two seconds.
    const auto probe = [&](const QString& id, const QString& jid, int count) {
        a.send(QStringLiteral("<iq id='%1' type='get' to='presence.q'><presence "
                              "xmlns='presence.vane' oper='probe'><item><table><h>userJid</h>"
                              "<r>%2</r></table></item></presence></iq>")
                   .arg(id, jid));
        bool answered = false;
        QList<XMLElementPtr> presences;
        // The result and the presences may come in either order. The two seconds run anew for each
        // stanza, so unrelated ones stretch the total. The loop stops once it has the result and
        // `count` presences, so a further presence arriving later stays in the stream for the next
        // reader.
        while (!answered || presences.size() < count) {
            const XMLElementPtr e = a.next(2000);
            if (!e)
                break;
            // An answer of another type, such as an error, leaves `answered` false; the loop then
            // runs on until the stream falls silent, and the check after it fails.
            if (e->name() == QLatin1String("iq") && e->attribute(QStringLiteral("id")) == id)
                answered = e->attribute(QStringLiteral("type")) == QLatin1String("result");
            else if (e->name() == QLatin1String("presence"))
                presences << e;
        }
        EXPECT_TRUE(answered);
        return presences;
    };
    const QList<XMLElementPtr> online = probe(QStringLiteral("p1"), QStringLiteral("100002@q"), 1);
    ASSERT_EQ(online.size(), 1);
    EXPECT_EQ(online.at(0)->attribute(QStringLiteral("from")), QStringLiteral("100002@q/pc_win"));
    EXPECT_FALSE(online.at(0)->hasAttribute(QStringLiteral("type")));
    // The state is the one B sent above, so the probe reports the terminal's current presence and
    // not merely that it is on line.
    EXPECT_EQ(online.at(0)->elementForName(QStringLiteral("show"))->stringValue(),
              QStringLiteral("dnd"));

    // A phone alone: its presence, and the desktop unavailable.
    const QList<XMLElementPtr> phoneOnly =
        probe(QStringLiteral("p2"), QStringLiteral("100003@q"), 2);
    ASSERT_EQ(phoneOnly.size(), 2);
    EXPECT_EQ(phoneOnly.at(0)->attribute(QStringLiteral("from")),
              QStringLiteral("100003@q/iPhone"));
    // The order is part of what is checked: the real terminal first, then the unavailable entry
    // for the desktop, under the resource pc_win although no such terminal is signed in.
    EXPECT_EQ(phoneOnly.at(1)->attribute(QStringLiteral("from")),
              QStringLiteral("100003@q/pc_win"));
    EXPECT_EQ(phoneOnly.at(1)->attribute(QStringLiteral("type")), QStringLiteral("unavailable"));

    // Nobody signed in, and a desktop that went away.
    b.close();
    // B's going has to reach A before the next probe. Otherwise the server might still count B as
    // signed in, or this notice might be taken for the probe's answer.
    ASSERT_TRUE(seen(QStringLiteral("100002@q/pc_win"), QStringLiteral("unavailable")));
    // The first account has not signed in during this test, the second has just left; both must
    // give the same single unavailable desktop, for example from 100009@q/pc_win.
    for (const char* jid : {"100009@q", "100002@q"}) {
        SCOPED_TRACE(jid);
        const QList<XMLElementPtr> offline = probe(QStringLiteral("p3"), QLatin1String(jid), 1);
        ASSERT_EQ(offline.size(), 1);
        EXPECT_EQ(offline.at(0)->attribute(QStringLiteral("from")),
                  QLatin1String(jid) + QStringLiteral("/pc_win"));
        EXPECT_EQ(offline.at(0)->attribute(QStringLiteral("type")), QStringLiteral("unavailable"));
    }
}

// A join by code must succeed and bring one message from sec.q, whose nested packet describes the
// accepted item; repeating the same join must bring no second one. The notice is looked for on the
// stream, while the repetition is checked by counting lines of the server's report, which needs no
// wait for a message that should not come.
TEST_F(DemoSeedNetTest, AJoinByCodeIsReportedByTheLittleHelper)
{
    RawTerminal c(*server);
    ASSERT_FALSE(c.signIn(QStringLiteral("13900000003"), kPassword).isEmpty());
    const XMLElementPtr joined = ask(
        c, QStringLiteral("j1"),
        QStringLiteral("<iq type='set' to = 'group.q' id='j1'><operate xmlns='jabber:iq:group' "
                       "app='org' oper='add-member-join' ser='add-member-key' user='100003'><item>"
                       "<table><h>org-id, profile-id,user-name,key-code</h>"
                       "<r>9004,100003,100003,246810</r></table></item></operate></iq>"));
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->attribute(QStringLiteral("type")), QStringLiteral("result"));
    XMLElementPtr notice;
    // Other stanzas may arrive before the notice, so up to ten are read and those that are not
    // messages from sec.q are skipped.
    for (int i = 0; i < 10 && !notice; ++i) {
        const XMLElementPtr e = c.next();
        if (!e)
            break;
        if (e->name() == QLatin1String("message") &&
            e->attribute(QStringLiteral("from")) == QLatin1String("sec.q"))
            notice = e;
    }
    ASSERT_TRUE(notice) << "no message of the little helper";
    const XMLElementPtr body = notice->elementForName(QStringLiteral("body"));
    ASSERT_TRUE(body);
    EXPECT_EQ(body->attribute(QStringLiteral("type")), QStringLiteral("15"));
    // The interaction body: a package from the organisation service whose item is accepted.
    const XMLElementPtr package = XMLElement::parse(body->stringValue());
    ASSERT_TRUE(package);
    // The text is unpacked twice: the body holds a package as escaped XML, and that package's own
    // text is escaped XML again. The packet is therefore no child element of the package, and
    // elementForName could not reach it.
    const XMLElementPtr packet = XMLElement::parse(package->stringValue());
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->attribute(QStringLiteral("from")), QStringLiteral("group.q"));
    const XMLElementPtr notify = packet->elementForName(QStringLiteral("notify"));
    const XMLElementPtr item = notify ? notify->elementForName(QStringLiteral("item")) : nullptr;
    ASSERT_TRUE(item);
    EXPECT_EQ(item->attribute(QStringLiteral("action-code")), QStringLiteral("1001005"));
    EXPECT_EQ(item->attribute(QStringLiteral("profile-id")), QStringLiteral("100003"));
    EXPECT_TRUE(
        item->attribute(QStringLiteral("info")).contains(QStringLiteral("云帆物流有限公司")));

    // Joining again changes nothing and says nothing.
    c.take(int(c.pending()), 300);
    // Any answer will do here; its type is not looked at.
    ASSERT_TRUE(ask(c, QStringLiteral("j2"),
                    QStringLiteral("<iq type='set' to = 'group.q' id='j2'><operate "
                                   "xmlns='jabber:iq:group' app='org' oper='add-member-join' "
                                   "ser='add-member-key' user='100003'><item><table><h>org-id, "
                                   "profile-id,user-name,key-code</h><r>9004,100003,100003,246810"
                                   "</r></table></item></operate></iq>")));
    // The count covers both joins: the first one left its line, and a notice for the second would
    // make it two.
    EXPECT_EQ(server->reportLines(QStringLiteral("helper org-join-")).size(), 1);
}

} // namespace
