/*
 * Declares a message that hands back its body as received and offers contentStr, empty by default,
 * as its searchable text.
 */
#pragma once

#include "Base/Model/NBBodyMsg.h"

// Content type 11: a work-circle notice; only received.
class NBWorkCircleMsg : public NBBodyMsg
{
public:
    XMLElementPtr bodyElement() override { return receivedOrBareBody(); }
    QString searchContent() override { return contentStr; }

    QString contentStr;

protected:
    AppMessagePtr newInstance() const override;
    bool readBody(const XMLElementPtr& body) override;
};
