/*
 * Fetches helper, service, advertising, file proxy, version and configuration data from the
 * server. Each method takes its iq text from URLCenter, sends it through sendIQRequest or
 * sendIQRequestWithData, and on success usually hands the request's myIQ to an AppCenter parser.
 * Variants with a reporter pass on a line of progress text, while those ending in WithBlock tell
 * the caller whether the request succeeded and whether the data changed. On failure the request
 * may be null, so handlers read myIQ only when ok is true.
 */
#include "Base/Tools/Connection/XMPPManager+Private.h"
#include "Base/Tools/Requests/URLCenter.h"

namespace {

// Lets callers pass an empty reporter: the step still runs, and its text is dropped.
void report(const PullReporter& reporter, const QString& text)
{
    if (reporter)
        reporter(text);
}

} // namespace

void XMPPManager::getHelperInfo(PullReporter reporter)
{
    const QString id = AppCenter::sharedInstance().getRequestID();
    // The same id goes into the iq and in as the tag; if they differed, the answer would not find
    // its request.
    sendIQRequest(URLCenter::sharedInstance().getHelperDetailbyRequestID(id), id,
                  [this, reporter](const XmppRequestPtr& request, bool ok) {
                      if (!ok) {
                          showFailedRequestAlert(QStringLiteral("getHelperInfo"), request);
                          report(reporter, QStringLiteral("获取小助手信息请求失败！ "));
                          return;
                      }
                      TLOG_DEBUG(QStringLiteral("获取小助手信息请求成功"));
                      const XMLElementPtr answer = request->myIQ;
                      // Parsing leaves the handler's thread for the global queue, and the report
                      // follows it there, so the text arrives only after the helper data has been
                      // parsed. A failure is reported straight from the handler instead, so a
                      // reporter must cope with either thread.
                      DispatchQueue::global().async([answer, reporter] {
                          AppCenter::parseHelperInfo(answer);
                          report(reporter, QStringLiteral("完成获取好友请求！ "));
                      });
                  });
}

// Leaves the answer unparsed and passes request and outcome straight to the block. The block must
// expect a null request when the network is unreachable. The request carries an empty QString as
// its additionalData.
void XMPPManager::getHelperPersonDataHandler(XmppRequest::Handler block)
{
    const QString id = AppCenter::sharedInstance().getRequestID();
    sendIQRequestWithData(URLCenter::sharedInstance().getHelperDetailbyRequestID(id),
                          std::any(QString()), [block](const XmppRequestPtr& request, bool ok) {
                              if (ok)
                                  TLOG_INFO(QStringLiteral("helper detail info request success !"));
                              if (block)
                                  block(request, ok);
                          });
}

// Works like getHelperInfo, but the tag comes from the id inside the iq. The report waits for the
// parser on the global queue.
void XMPPManager::getServiceInfo(PullReporter reporter)
{
    const QString id = AppCenter::sharedInstance().getRequestID();
    sendIQRequestWithData(URLCenter::sharedInstance().getServiceConfig(id), std::any(),
                          [this, reporter](const XmppRequestPtr& request, bool ok) {
                              if (!ok) {
                                  showFailedRequestAlert(QStringLiteral("getServices"), request);
                                  report(reporter, QStringLiteral("获取服务请求失败！ "));
                                  return;
                              }
                              TLOG_DEBUG(QStringLiteral("getServices request success !"));
                              const XMLElementPtr answer = request->myIQ;
                              DispatchQueue::global().async([answer, reporter] {
                                  AppCenter::parseServiceInfo(answer, 1);
                                  report(reporter, QStringLiteral("完成获取服务信息请求！ "));
                              });
                          });
}

// The block's first value is success, the second whether parsing found a change; a failure gives
// false for both.
void XMPPManager::getServiceWithBlock(std::function<void(bool, bool)> block)
{
    const QString id = AppCenter::sharedInstance().getRequestID();
    sendIQRequest(URLCenter::sharedInstance().getServiceConfig(id), id,
                  [this, block](const XmppRequestPtr& request, bool ok) {
                      if (!ok) {
                          if (block)
                              block(false, false);
                          showFailedRequestAlert(QStringLiteral("getService"), request);
                          // Runs after the caller's own block, so the caller has already heard of
                          // the failure when the pull's failure block starts.
                          runPullFailureBlock();
                          return;
                      }
                      TLOG_DEBUG(QStringLiteral("getServices request success !"));
                      // Parsed within the handler rather than on the global queue, because the
                      // block needs the result.
                      const bool changed = AppCenter::parseServiceInfo(request->myIQ, 2);
                      if (block)
                          block(true, changed);
                  });
}

// The parser runs in the handler itself, before the report, and its changed result is not used
// here; getAdvertiseWithBlock is the variant that passes it on.
void XMPPManager::getAdvertise(PullReporter reporter)
{
    const QString id = AppCenter::sharedInstance().getRequestID();
    sendIQRequestWithData(URLCenter::sharedInstance().getAdSpaceDetail(id), std::any(),
                          [this, reporter](const XmppRequestPtr& request, bool ok) {
                              if (!ok) {
                                  showFailedRequestAlert(QStringLiteral("getAdvertise"), request);
                                  report(reporter, QStringLiteral("获取广告请求失败！ "));
                                  return;
                              }
                              AppCenter::parseAdInfo(request->myIQ);
                              report(reporter, QStringLiteral("完成获取广告请求"));
                          });
}

// Follows the same contract as getServiceWithBlock: false and false on failure, followed by the
// pull's failure block, otherwise true and whether the advertising data changed.
void XMPPManager::getAdvertiseWithBlock(std::function<void(bool, bool)> block)
{
    const QString id = AppCenter::sharedInstance().getRequestID();
    sendIQRequest(URLCenter::sharedInstance().getAdSpaceDetail(id), id,
                  [this, block](const XmppRequestPtr& request, bool ok) {
                      if (!ok) {
                          if (block)
                              block(false, false);
                          showFailedRequestAlert(QStringLiteral("getAdvertise"), request);
                          runPullFailureBlock();
                          return;
                      }
                      const bool changed = AppCenter::parseAdInfo(request->myIQ);
                      if (block)
                          block(true, changed);
                  });
}

// No id is made here: the tag is whatever id the iq text carries. A failure is silent and parses
// nothing, so a caller gets no sign of either outcome.
void XMPPManager::getFileProxy()
{
    sendIQRequestWithData(URLCenter::sharedInstance().getFileProxy(), std::any(),
                          [](const XmppRequestPtr& request, bool ok) {
                              if (ok)
                                  AppCenter::sharedInstance().parseFileProxy(request->myIQ);
                          });
}

// Only the outcome matters: the answer's content is not read, and success or failure goes to the
// debug log alone.
void XMPPManager::uploadAppVersion()
{
    const QString id = AppCenter::sharedInstance().getRequestID();
    sendIQRequest(URLCenter::sharedInstance().uploadAppVersion(id), id,
                  [](const XmppRequestPtr&, bool ok) {
                      TLOG_DEBUG(ok ? QStringLiteral("upload version request success !")
                                    : QStringLiteral("upload version request faild !"));
                  });
}

void XMPPManager::checkUpdateInfo()
{
    const QString id = AppCenter::sharedInstance().getRequestID();
    sendIQRequestWithData(URLCenter::sharedInstance().checkUpdateInfo(id), std::any(),
                          [](const XmppRequestPtr& request, bool ok) {
                              if (!ok) {
                                  TLOG_DEBUG(QStringLiteral("check update request faild !"));
                                  return;
                              }
                              TLOG_DEBUG(QStringLiteral("check update request success !"));
                              const XMLElementPtr answer = request->myIQ;
                              // The parser is posted to the main queue, so the update information
                              // is handled after this handler has returned. The lambda holds its
                              // own pointer to the answer and does not need the request.
                              DispatchQueue::main().async([answer] {
                                  AppCenter::sharedInstance().parseUpdateInfo(answer);
                              });
                          });
}

// Handled as in getFileProxy: the tag comes from the iq itself, the answer is parsed in the
// handler, and a failure passes without a log line or report from here.
void XMPPManager::getSystemConfiguration()
{
    sendIQRequestWithData(URLCenter::sharedInstance().getSystemConfiguration(), std::any(),
                          [](const XmppRequestPtr& request, bool ok) {
                              if (ok)
                                  AppCenter::sharedInstance().parseSystemConfiguration(
                                      request->myIQ);
                          });
}
