#pragma once

#include "Base/Model/NBBodyMsg.h"

// Content type 15: a request relayed by the little helper, kept as received.
class NBInteractionMsg : public NBBodyMsg
{
public:
    XMLElementPtr bodyElement() override { return receivedOrBareBody(); }

protected:
    AppMessagePtr newInstance() const override;
    bool readBody(const XMLElementPtr& body) override;
};
