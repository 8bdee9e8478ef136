#pragma once

#include "Base/Tools/Connection/NBCommandBase.h"

// "message-recall": the stored message with the uuid gives way to a recall hint.
class NBRecallMsgCommand : public NBCommandBase
{
public:
    explicit NBRecallMsgCommand(const XMLElementPtr& item);

    void executeWithCompleteHandle(CompleteHandle handle) override;

    QString msgUuid;
};
