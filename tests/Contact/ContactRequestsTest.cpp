// ctest-label: ui
#include "Contact/ContactRequests.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Contact/PresenceImage.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// Checks two contact helpers without a server: a request for phone book relations made before
// sign-in, and the choice of a picture name from a presence text. The first test must clear the
// shared application user when it ends.
TEST(ContactRequestsTest, RelationsAreNotAskedBeforeTheSignIn)
{
    // A remembered account without its profile: the session is not signed in.
    auto remembered = std::make_shared<AppUser>();
    // Only the account is set; the profile id stays unset.
    remembered->account = QStringLiteral("100001");
    AppCenter::sharedInstance().setAppUser(remembered);
    // An empty optional tells "never called" apart from an answer of false.
    std::optional<bool> answer;
    ContactRequests::shared().getPhoneBookRelation([&](bool ok) { answer = ok; });
    ASSERT_TRUE(answer.has_value()) << "answered at once, without a connection";
    EXPECT_FALSE(*answer);
    AppCenter::sharedInstance().setAppUser(nullptr);
}

TEST(ContactRequestsTest, PresenceTextsPickPicturesFromAFixedTable)
{
    // An unlisted device such as Nokia falls back to the iPhone name, so text from outside never
    // becomes a picture name.
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("[离线]"), QString()},
        {QString(), QString()},
        {QStringLiteral("[iPhone在线]"), QStringLiteral("[iPhone在线]")},
        {QStringLiteral("[Android在线]"), QStringLiteral("[Android在线]")},
        {QStringLiteral("[Nokia在线]"), QStringLiteral("[iPhone在线]")},
        {QStringLiteral("[../../etc/passwd在线]"), QStringLiteral("[iPhone在线]")},
        {QStringLiteral("[mac]"), QStringLiteral("[mac]")},
        {QStringLiteral("[在线]"), QStringLiteral("[pc]")},
        {QStringLiteral("[离开]"), QStringLiteral("[pc]")},
        {QStringLiteral("[手表]"), QStringLiteral("[手表]")},
        {QStringLiteral("异常1"), QString()},
    };
    for (const auto& [text, image] : cases)
        EXPECT_EQ(PresenceImage::nameForStatusText(text), image) << text.toStdString();
}

} // namespace
