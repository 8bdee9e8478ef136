#pragma once

#include "Base/Tools/Connection/NBCommandBase.h"

// "message-recall": the message stored under the uuid gives way to a recall hint. A command
// that also names the sender and the recipient reaches only the message of that conversation.
class NBRecallMsgCommand : public NBCommandBase
{
public:
    explicit NBRecallMsgCommand(const XMLElementPtr& item);

    void executeWithCompleteHandle(CompleteHandle handle) override;

    // The conversation the recalled message belongs to, seen from this account: the bare
    // recipient ("to-jid", a user or a group), or the sender ("from-jid") when the recipient is
    // this account; empty when the command names neither.
    QString peer() const;

    QString msgUuid;
    QString fromJid;
    QString toJid;
};
