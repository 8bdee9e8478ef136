/*
 * Holds a clip's duration and URL, which go into the body XML, and isShining, which that XML does
 * not carry.
 */
#pragma once

#include "Base/Model/NBBodyMsg.h"

// Content type 2: a voice clip.
class NBChatVoiceMsg : public NBBodyMsg
{
public:
    XMLElementPtr bodyElement() override;
    AttributedString sessionContent() override;

    int voiceTime = 0;
    QString voiceUrl;
    bool isShining = false;

protected:
    AppMessagePtr newInstance() const override;
    bool readBody(const XMLElementPtr& body) override;
};
