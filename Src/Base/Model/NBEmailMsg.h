#pragma once

#include "Base/Model/NBBodyMsg.h"

// Content type 12: an e-mail notice; only received.
class NBEmailMsg : public NBBodyMsg
{
public:
    XMLElementPtr bodyElement() override { return receivedOrBareBody(); }
    AttributedString sessionContent() override;

protected:
    AppMessagePtr newInstance() const override;
    bool readBody(const XMLElementPtr& body) override;
};
