#pragma once

#include "Message/Main/ViewModel/NBChatViewBaseModel.h"

#include <QtCore/QList>
#include <functional>

class NBNotifyMsg;
using NBNotifyMsgPtr = std::shared_ptr<NBNotifyMsg>;

// The notice centre's pages of one role (0 received, 1 sent): pages of 20 from the store, the
// missing ranges of sequence numbers fetched from the server's history, whether older history
// exists, and the notices pushed while the page is open. Main thread only.
class NBNoticeCenterViewModel : public NBChatViewBaseModel, public NBChatViewModelBaseDelegate
{
public:
    using ResultBlock = std::function<void(const QList<NBNotifyMsgPtr>& notices)>;
    static constexpr int kPageSize = 20;

    NBNoticeCenterViewModel(const AppUserPtr& chatUser, int noticeType);
    ~NBNoticeCenterViewModel() override;

    const int noticeType;
    QList<NBNotifyMsgPtr> noticeArray;
    // Live notices of this role stored since paging began: they push every stored page one
    // further down.
    qint64 newRNNum = 0;
    int curPage = 0;
    qint64 firstMsgIDOfPreviousPage = -1;
    bool isRefreshing = false;

    void loadDataWithBlock(ResultBlock block);
    void loadMoreData(ResultBlock block);
    void ifNeedLoadHistoryWithMaxMsgIDFromNetOrNot(qint64 maxMsgIDFromNet, qint64 localMaxID);
    void ifNeedDownLoadHistoryOrNot();
    void initData();
    void loadData();
    void refresh();

    // The range "[first,last]" that ends at `last` and spans 20 numbers, never below 0.
    static QString historyRange(qint64 last);
    QString role() const;

    // Search over the notices of the role.
    QList<NBNotifyMsgPtr> getContentArrayByPage(int page);
    void getSearchResults(const QString& key, ResultBlock done);
    static QList<NBNotifyMsgPtr> markSearchResults(const QList<NBNotifyMsgPtr>& notices,
                                                   const QString& searchText);

    void setUpMsgSignal() override;
    void disposableMsgSignal() override;
    MessageQuery fetchMsgListWithUserId(const QString& jid, qint64 startNum, int num) override;
    void addOrUpdateMessageInDB(const AppMessagePtr& message) override;
    void addOrUpdateForwardMessageInDB(const AppMessagePtr& message) override;
    void updateDBMsgId(const AppMessagePtr& message) override;

private:
    // Asks the history for a range; `then` runs on the main thread after a success.
    void requestHistory(qint64 last, std::function<void(NBNoticeCenterViewModel&)> then);
    void deliver();

    ResultBlock m_resultBlock;
    Disposable m_disposableNotify;
};
