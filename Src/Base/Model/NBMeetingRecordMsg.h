/*
 * Declares the record of a received meeting, which is searched by its title and takes its body
 * element from receivedOrBareBody.
 */
#pragma once

#include "Base/Model/NBBodyMsg.h"

// Content type 14: a meeting record; only received.
class NBMeetingRecordMsg : public NBBodyMsg
{
public:
    XMLElementPtr bodyElement() override { return receivedOrBareBody(); }
    QString searchContent() override { return meetingTitle; }

    QString meetingTitle;
    QString meetingContent;
    QString meetingDurationTime;

protected:
    AppMessagePtr newInstance() const override;
    bool readBody(const XMLElementPtr& body) override;
};
