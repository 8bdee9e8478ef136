#pragma once

#include "Base/Tools/NRFileManager/NRFileTask.h"
#include "Platform/HttpClient.h"

#include <memory>

// One upload or download of the file server, as the manager's tables hold it. It carries the
// file message it works for (the tag object) to its handlers. Main thread only.
class NRHttpOperation : public NRFileTask
{
public:
    explicit NRHttpOperation(HttpClient& client) : m_client(client) {}

    // The object the operation carries; setting none keeps the one attached.
    const std::shared_ptr<void>& tagObj() const { return m_tagObj; }
    void setTagObj(std::shared_ptr<void> object)
    {
        if (object)
            m_tagObj = std::move(object);
    }

    // The request once it is sent; a cancel that came before is passed on at once.
    void setRequestId(HttpClient::RequestId id);
    bool isStarted() const { return m_requestId != 0; }

    // The user's cancel: the operation ends through its failure handler.
    void abort();
    bool isAborted() const { return m_aborted; }
    // Sign-out: stops the request and no handler of it runs any more.
    void cancel() override;
    bool isSilenced() const { return m_silenced; }

private:
    HttpClient& m_client;
    HttpClient::RequestId m_requestId = 0;
    bool m_aborted = false;
    bool m_silenced = false;
    std::shared_ptr<void> m_tagObj;
};
