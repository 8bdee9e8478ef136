// ctest-label: net ui
// ctest-timeout: 120
// The directory search of the create-group window against the server: by name, a page at a time,
// with the key's "%" and "_" taken as plain characters.
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Frame/Controller/SetGroupRequests.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <gtest/gtest.h>
#include <optional>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13800000001");
const QString kPasswordA = QStringLiteral("secret-one");

// The fixture's seed with 测试乙 renamed so that his name holds both wildcards.
QString seedWithWildcardName()
{
    QFile in(TestSupport::fixturePath(QStringLiteral("devserver/seed.json")));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QJsonObject seed = QJsonDocument::fromJson(in.readAll()).object();
    QJsonArray accounts = seed.value(QLatin1String("accounts")).toArray();
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        // toObject() hands back a copy, so the renamed account has to be put back with replace(),
        // and the array into the seed after the loop; otherwise the file would carry the old name.
        QJsonObject account = accounts.at(i).toObject();
        if (account.value(QLatin1String("profileId")).toString() == QLatin1String("200002")) {
            account.insert(QStringLiteral("nickName"), QStringLiteral("测_试%乙"));
            accounts.replace(i, account);
        }
    }
    seed.insert(QStringLiteral("accounts"), accounts);
    const QString path =
        TestSupport::freshDir(QStringLiteral("search-seed")) + QStringLiteral("/seed.json");
    QFile out(path);
    // The file object is local, so the new seed is flushed and closed on return, before the server
    // is given its path.
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
        return {};
    return path;
}

class UserSearchNetTest : public StoreTest
{
protected:
    static bool signInA()
    {
        useAccount(kPhoneA, QStringLiteral("200001"), kPasswordA);
        return connectProgram(kPhoneA, kPasswordA);
    }

    // The names of one page, or "failed".
    static QStringList search(const QString& key, int start)
    {
        // Stays unset until the callback runs, which keeps an empty page apart from silence: no
        // match gives an empty list, while a failure or a timeout gives a list of one marker word.
        std::optional<QStringList> names;
        SetGroupRequests::shared().searchUser(
            key, start, [&](bool ok, const QList<std::shared_ptr<AppUser>>& users) {
                QStringList out;
                for (const auto& user : users)
                    out << user->nickName;
                names = ok ? out : QStringList{QStringLiteral("failed")};
            });
        waitUntil([&] { return names.has_value(); }, 10000);
        return names.value_or(QStringList{QStringLiteral("no answer")});
    }
};

TEST_F(UserSearchNetTest, NamesArePagedAndWildcardsInTheKeyArePlainCharacters)
{
    DevServer server(seedWithWildcardName());
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    // Declared after the server, so it is destroyed before it.
    DevServerClientGuard client(server);
    ASSERT_TRUE(signInA());

    // The renamed account is no hit here: its name has "_" between 测 and 试, so it does not contain
    // "测试".
    EXPECT_EQ(search(QStringLiteral("测试"), 0), QStringList{QStringLiteral("测试甲")});
    // Read as a pattern, "%" would match every name and so bring back 测试甲 as well; the same holds
    // for "_" below, which stands for one arbitrary character.
    EXPECT_EQ(search(QStringLiteral("%"), 0), QStringList{QStringLiteral("测_试%乙")})
        << "a bare wildcard lists nobody else";
    EXPECT_EQ(search(QStringLiteral("_"), 0), QStringList{QStringLiteral("测_试%乙")});
    EXPECT_EQ(search(QStringLiteral("测"), 0).size(), 2);
    // The start counts names, not pages: two names contain 测, so starting at 1 leaves one.
    EXPECT_EQ(search(QStringLiteral("测"), 1).size(), 1) << "the next page starts at the index";
    EXPECT_TRUE(search(QStringLiteral("没有这个人"), 0).isEmpty());
    // One report line for each of the six searches above, the empty one included, so a repeated or
    // dropped request would show.
    EXPECT_EQ(server.reportLines(QStringLiteral("org search-profile")).size(), 6);
}

} // namespace
