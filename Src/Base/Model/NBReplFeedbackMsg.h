#pragma once

#include "Base/Model/NBBodyMsg.h"

// Content type 17: the reply to the user's feedback.
class NBReplFeedbackMsg : public NBBodyMsg
{
public:
    XMLElementPtr bodyElement() override { return receivedOrBareBody(); }
    AttributedString sessionContent() override;

    QString feedBackContent;
    QString responseContent;

protected:
    AppMessagePtr newInstance() const override;
    bool readBody(const XMLElementPtr& body) override;
};
