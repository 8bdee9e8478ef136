#pragma once

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "support/TestSupport.h"

#include <QtCore/QList>
#include <optional>
#include <utility>

// A store test that signs an account in against the devserver and pulls its groups.
class GroupNetFixture : public StoreTest
{
protected:
    // The people's profiles (id, name) are stored up front, so a member list never waits for
    // them. True once the account is signed in and its groups are pulled.
    static bool signInAndPullGroups(const QString& phone, const QString& profileId,
                                    const QString& password,
                                    const QList<std::pair<const char*, const char*>>& people)
    {
        using TestSupport::waitUntil;
        makeAccountFolder(phone);
        auto user = std::make_shared<AppUser>();
        user->profileId = profileId;
        user->account = profileId;
        user->Jid = profileId + QStringLiteral("@q");
        user->accountPhone = phone;
        user->PW = password;
        user->registerFinished = true;
        AppCenter::sharedInstance().setAppUser(user);
        AppCenter::sharedInstance().setCurrentAccount(phone);
        store().selectDB(phone);
        for (const auto& [id, name] : people) {
            auto profile = std::make_shared<AppUser>();
            profile->profileId = QString::fromLatin1(id);
            profile->account = profile->profileId;
            profile->Jid = profile->profileId + QStringLiteral("@q");
            profile->nickName = QString::fromUtf8(name);
            if (!store().insertUserInfo(profile))
                return false;
        }
        NBSessionMgr::defaultMgr().loadData();
        std::optional<bool> result;
        XMPPManager::sharedInstance().connectWithUserName(
            phone, password, [&](bool ok, const Error&) { result = ok; });
        if (!waitUntil([&] { return result.has_value(); }, 15000) || !*result)
            return false;
        std::optional<bool> pulled;
        XMPPManager::sharedInstance().getMyGroupsInfo(
            std::any(), [&](const XmppRequestPtr&, bool ok) { pulled = ok; });
        return waitUntil([&] { return pulled.has_value(); }, 10000) && *pulled;
    }
};
