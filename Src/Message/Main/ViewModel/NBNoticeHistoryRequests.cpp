/*
 * Forwards both notice requests to the XMPPManager singleton and hands its answer on unchanged; an
 * empty callback is skipped.
 */
#include "Message/Main/ViewModel/NBNoticeHistoryRequests.h"

#include "Base/Tools/Connection/XMPPManager.h"

void NBNoticeHistoryRequests::install()
{
    // The function-local static lives until the program exits, so the unowned pointer stored by
    // setShared stays valid. A repeated install sets the same object again.
    static NBNoticeHistoryRequests requests;
    NBNoticeHistory::setShared(&requests);
}

void NBNoticeHistoryRequests::getRNRecordWithRole(const QString& role, const QString& sequences,
                                                  Done done)
{
    XMPPManager::sharedInstance().getRNRecordWithRole(role, sequences, [done](bool ok) {
        if (done)
            done(ok);
    });
}

void NBNoticeHistoryRequests::getMaxRNRNoticeSequenceWithRole(const QString& role, Newest done)
{
    XMPPManager::sharedInstance().getMaxRNRNoticeSequenceWithRole(role,
                                                                  [done](bool ok, qint64 sequence) {
                                                                      if (done)
                                                                          done(ok, sequence);
                                                                  });
}
