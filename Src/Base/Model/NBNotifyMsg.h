#pragma once

#include "Base/Model/AppMessage.h"

#include <QtCore/QStringList>
#include <atomic>

class NBNotifyMsg;
using NBNotifyMsgPtr = std::shared_ptr<NBNotifyMsg>;

// A reliable notice: a titled announcement to chosen members of an organisation. Content type
// 10001; its stanza carries a "relnotice" element instead of a typed body.
class NBNotifyMsg : public AppMessage
{
public:
    enum NoticeType : int { Received = 0, Sent = 1 };

    // A pushed notice ("notice") or the server's answer to a sent one ("result"), or none. Only
    // the notice service ("relnotice." + domain) may send either; any other sender gives none.
    // `recipients` receives the accounts listed in an answer.
    static NBNotifyMsgPtr notifyMsgWithXmppMsg(const XMLElementPtr& message,
                                               QStringList* recipients = nullptr);
    // One item of the notice history; `role` "sender" reads the sender's item form, any other
    // role a notice stanza as pushed (which must come from the notice service too).
    static NBNotifyMsgPtr notifyMsgWithHistoryItem(const XMLElementPtr& item, const QString& role);
    // The notice service's bare JID.
    static QString noticeServiceJid();

    // The element for sending; built anew on each request.
    XMLElementPtr xmppElement() override;
    AttributedString sessionContent() override;
    QVariantMap rNotificationRowValues() const;

    QString titleRN;
    QString noticeId;
    QString memberStr;
    QString deptStr;
    std::atomic<int> noticeType{Received};
    QString eTag;

protected:
    AppMessagePtr newInstance() const override;

private:
    void readNotice(const XMLElementPtr& notice);
    std::optional<AttributedString> m_notifySessionContent;
};
