/*
 * Pairs the feedback text with the body it came from; bodyElement returns that body and does not
 * rebuild it from feedBackContent.
 */
#pragma once

#include "Base/Model/NBBodyMsg.h"

// Content type 16: feedback the user sent.
class NBFeedbackMsg : public NBBodyMsg
{
public:
    XMLElementPtr bodyElement() override { return receivedOrBareBody(); }
    AttributedString sessionContent() override;

    QString feedBackContent;

protected:
    AppMessagePtr newInstance() const override;
    bool readBody(const XMLElementPtr& body) override;
};
