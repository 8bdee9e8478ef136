#pragma once

#include "Base/Model/NBBodyMsg.h"

// Content type 5: an article or, with `roomJid` set, a group card.
class NBRichTextMsg : public NBBodyMsg
{
public:
    XMLElementPtr bodyElement() override;
    AttributedString sessionContent() override;

    QString titleStr;
    QString detailStr;
    QString imageUrlStr;
    QString urlStr;
    QString sourceImgUrlStr;
    QString sourceString;
    QString roomJid;

protected:
    AppMessagePtr newInstance() const override;
    bool readBody(const XMLElementPtr& body) override;
};
