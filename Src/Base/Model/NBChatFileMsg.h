#pragma once

#include "Base/Model/NBBodyMsg.h"

// Content type 3: a file, offline (uploaded) or sent peer to peer, with its transfer state.
class NBChatFileMsg : public NBBodyMsg
{
public:
    XMLElementPtr bodyElement() override;
    bool configWithMsgCenterResultRow(const QVariantMap& row) override;
    AttributedString sessionContent() override;
    QString searchContent() override { return fileName; }
    QVariantMap msgCenterRowValues() override;

    // -1 offered ... 9 upload started. A late "transferring" (2) or "refused" (5) never
    // overwrites a finished, cancelled or failed transfer (3 to 8).
    int fileStatus() const { return m_fileStatus; }
    void setFileStatus(int status);

    QString fileName;
    qint64 fileSize = 0;
    QString fileUrl;
    QString localFileName;
    QString filePath;
    QString fileIQId;
    QString fileSid;
    QString fileSpeed;
    QString overtime;

protected:
    AppMessagePtr newInstance() const override;
    bool readBody(const XMLElementPtr& body) override;

private:
    int m_fileStatus = 0;
};
