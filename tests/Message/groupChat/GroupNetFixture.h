#pragma once

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Base/Views/WindowHelpers.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/groupChat/GroupChatViewController.h"
#include "Platform/Reachability.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QList>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <memory>
#include <optional>
#include <utility>

// A store test that signs an account in against the devserver and pulls its groups.
class GroupNetFixture : public StoreTest
{
protected:
    // Starts the test's devserver and points the program at it until endServer.
    bool startServer(DevServer& server)
    {
        if (!server.start())
            return false;
        m_client = std::make_unique<DevServerClientGuard>(server);
        NBUserAgent::sharedInstance();
        Reachability::sharedInstance().setTargets({server.address()});
        return true;
    }
    // Deletes the message boxes a test left and lets go of the server.
    void endServer()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w))
                delete w;
        m_client.reset();
    }

public:
    // The alert on screen, if any.
    static QMessageBox* openAlert()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w);
                box && box->isVisible() && box->property(WindowHelpers::kAlertProperty).toBool())
                return box;
        }
        return nullptr;
    }

protected:
    // The people's profiles (id, name) are stored up front, so a member list never waits for
    // them. True once the account is signed in and its groups are pulled.
    static bool signInAndPullGroups(const QString& phone, const QString& profileId,
                                    const QString& password,
                                    const QList<std::pair<const char*, const char*>>& people)
    {
        using TestSupport::waitUntil;
        useAccount(phone, profileId, password, [](AppUser& user) { user.registerFinished = true; });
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
        if (!connectProgram(phone, password))
            return false;
        std::optional<bool> pulled;
        XMPPManager::sharedInstance().getMyGroupsInfo(
            std::any(), [&](const XmppRequestPtr&, bool ok) { pulled = ok; });
        return waitUntil([&] { return pulled.has_value(); }, 10000) && *pulled;
    }

    // Whether the member list of `group`, read again from the store, holds `count` people.
    static bool membersStored(const QString& group, qsizetype count)
    {
        NBCacheManager::sharedInstance().reloadGroupMembers(group);
        return NBCacheManager::sharedInstance().groupMember(group).size() == count;
    }

    // The conversation page of the stored group, shown as the conversation list opens it.
    static std::unique_ptr<GroupChatViewController> openGroupPage(const QString& group)
    {
        NBCacheManager::sharedInstance().setAppGroup(store().loadGroupInfo(group));
        auto page = std::make_unique<GroupChatViewController>();
        page->resize(800, 600);
        page->show();
        auto peer = std::make_shared<AppUser>();
        peer->Jid = group;
        peer->account = group;
        peer->infoType = 1;
        page->loadData(peer);
        return page;
    }

    std::unique_ptr<DevServerClientGuard> m_client;
};
