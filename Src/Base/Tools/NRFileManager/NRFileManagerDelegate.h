#pragma once

#include <QtCore/QString>
#include <memory>

class NBChatFileMsg;
using NBChatFileMsgPtr = std::shared_ptr<NBChatFileMsg>;

// The chat page on screen, told of file events on the main queue. Every operation is optional.
class NRFileManagerDelegate
{
public:
    virtual ~NRFileManagerDelegate() = default;

    virtual void nrReceiveCancelSendFile(const NBChatFileMsgPtr& message) { (void)message; }
    // `message` is none when the offer is not listed.
    virtual void nrReceiveSwitchSendFile(const NBChatFileMsgPtr& message) { (void)message; }
    virtual void nrNewFileIncoming(const NBChatFileMsgPtr& message) { (void)message; }
    virtual void nrInComingFileSuccess(const NBChatFileMsgPtr& message) { (void)message; }
    virtual void nrInComingFileFailure(const NBChatFileMsgPtr& message) { (void)message; }
    virtual void nrInComingFileProgress(double progress, const QString& speed,
                                        const NBChatFileMsgPtr& message)
    {
        (void)progress;
        (void)speed;
        (void)message;
    }
    virtual void nrRefreshFileTableView() {}
    virtual void nrRecipentCancelSendFile(const NBChatFileMsgPtr& message) { (void)message; }
};
