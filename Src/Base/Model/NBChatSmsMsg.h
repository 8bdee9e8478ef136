/*
 * Holds an SMS text in contentStr, which readBody fills and bodyElement, sessionContent and
 * searchContent draw on.
 */
#pragma once

#include "Base/Model/NBBodyMsg.h"

// Content type 4: an SMS message.
class NBChatSmsMsg : public NBBodyMsg
{
public:
    XMLElementPtr bodyElement() override;
    AttributedString sessionContent() override;
    QString searchContent() override { return contentStr; }

    QString contentStr;

protected:
    AppMessagePtr newInstance() const override;
    bool readBody(const XMLElementPtr& body) override;
};
