#pragma once

#include "Message/Main/ViewModel/NBNoticeHistory.h"

// The notice history answered by the session manager's notice requests.
class NBNoticeHistoryRequests : public NBNoticeHistory
{
public:
    // Makes the process-wide instance the shared notice history.
    static void install();

    // A failed request (error answer, time-out, no network) reaches `done` as false.
    void getRNRecordWithRole(const QString& role, const QString& sequences, Done done) override;
    void getMaxRNRNoticeSequenceWithRole(const QString& role, Newest done) override;
};
