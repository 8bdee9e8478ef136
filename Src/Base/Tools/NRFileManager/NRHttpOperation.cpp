/*
 * Passes a cancel to the HTTP client once a request id exists; until then a flag holds it for
 * setRequestId() to act on.
 */
#include "Base/Tools/NRFileManager/NRHttpOperation.h"

void NRHttpOperation::setRequestId(HttpClient::RequestId id)
{
    m_requestId = id;
    if (m_aborted || m_silenced)
        m_client.cancel(id);
}

void NRHttpOperation::abort()
{
    if (m_aborted)
        return;
    m_aborted = true;
    if (m_requestId != 0)
        m_client.cancel(m_requestId);
}

void NRHttpOperation::cancel()
{
    m_silenced = true;
    if (m_requestId != 0)
        m_client.cancel(m_requestId);
}
