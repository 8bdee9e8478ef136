#pragma once

#include "Base/Model/NBBodyMsg.h"

// Content type 6: a one-line hint, such as the one left by a recalled message.
class NBChatHintMsg : public NBBodyMsg
{
public:
    XMLElementPtr bodyElement() override;
    AttributedString sessionContent() override { return AttributedString(hintMSg); }

    QString hintMSg;

protected:
    AppMessagePtr newInstance() const override;
    bool readBody(const XMLElementPtr& body) override;
};
