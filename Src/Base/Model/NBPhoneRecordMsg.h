#pragma once

#include "Base/Model/NBBodyMsg.h"

// Content type 13: a phone record; only received.
class NBPhoneRecordMsg : public NBBodyMsg
{
public:
    XMLElementPtr bodyElement() override { return receivedOrBareBody(); }

protected:
    AppMessagePtr newInstance() const override;
    bool readBody(const XMLElementPtr& body) override;
};
