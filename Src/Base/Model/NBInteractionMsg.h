#pragma once

#include "Base/Model/NBBodyMsg.h"

// Content type 15: a request relayed by the little helper (a friend request, an application to
// an organisation, a custom-group invitation or application), read from the service's packet in
// the body's "package".
class NBInteractionMsg : public NBBodyMsg
{
public:
    enum Type : quint64 { FriendRequest = 0, OrgApplication = 1, CustomGroup = 2 };
    enum StatusType : quint64 { Accepted = 0, Refused = 1, Awaiting = 2, Failed = 3, Error = 4 };

    XMLElementPtr bodyElement() override { return receivedOrBareBody(); }
    // Only the little helper relays requests: from anyone else the stanza yields no record.
    bool configWithXmppMsg(const XMLElementPtr& message) override;
    AttributedString sessionContent() override;

    static quint64 getStatusType(const QString& statusText);

    // The user's own answer (Accepted or Refused) to a request still awaiting one, kept with the
    // stored row until the little helper sends the request's next state.
    void recordAnswer(quint64 status);
    bool hasOwnAnswer() const { return m_ownAnswer; }

    bool configWithMsgCenterResultRow(const QVariantMap& row) override;
    QVariantMap msgCenterRowValues() override;

    quint64 type = FriendRequest;
    quint64 statusType = Awaiting;
    qint64 sexType = -1;
    QString jidStr;
    QString profileId;
    QString name;
    QString avatar;
    QString phoneNumber;
    QString thread;
    QString groupAppliContent;
    QString groupAppliFailContent;
    QString roomjidStr;
    QString managerStr;
    QString invitejid;

protected:
    AppMessagePtr newInstance() const override;
    bool readBody(const XMLElementPtr& body) override;

private:
    void readOrgApplication(const XMLElementPtr& packet);
    void readFriendRequest(const XMLElementPtr& packet);
    void readCustomGroup(const XMLElementPtr& packet);

    bool m_ownAnswer = false;
};
