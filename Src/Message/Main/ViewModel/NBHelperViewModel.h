#pragma once

#include "Message/Main/ViewModel/NBChatViewBaseModel.h"

#include <vector>

// The model of the conversation with the little helper: every message of the user agent's two
// helper streams, kept through the helper variants of the store; it sends no files.
class NBHelperViewModel : public NBChatViewBaseModel, public NBChatViewModelBaseDelegate
{
public:
    explicit NBHelperViewModel(const AppUserPtr& helper);
    ~NBHelperViewModel() override;

    void setUpMsgSignal() override;
    void disposableMsgSignal() override;
    MessageQuery fetchMsgListWithUserId(const QString& jid, qint64 startNum, int num) override;
    void addOrUpdateMessageInDB(const AppMessagePtr& message) override;
    void addOrUpdateForwardMessageInDB(const AppMessagePtr& message) override;
    void updateDBMsgId(const AppMessagePtr& message) override;
    MessageQuery loadUnReadMsgFromLocal(const QString& jid, qint64 firstUnreadMsgID) override;
    ListQuery getAllImagesWithJid(const QString& jid) override;
    using NBChatViewBaseModel::loadUnReadMsgFromLocal;

private:
    Disposable m_disposableP2pChatHelper;
    Disposable m_disposableP2pPCSycChatHelper;
};
