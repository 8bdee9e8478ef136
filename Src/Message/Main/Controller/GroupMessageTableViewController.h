#pragma once

#include "Base/Views/LayoutResponse.h"
#include "Message/Main/Controller/ChatBaseMessageViewController.h"
#include "Message/Main/Controller/GroupAtAlertView.h"

#include <QtCore/QMetaObject>

// The message list of a group: the base list with a thin member button along its right edge,
// which opens and closes the members panel and remembers the choice per group, and the banner
// of an unseen message that mentions the user, which jumps to it.
class GroupMessageTableViewController : public ChatBaseMessageViewController,
                                        public GroupAtAlertDelegate,
                                        public LayoutResponse
{
    Q_OBJECT
public:
    static constexpr int kContinueLoadMs = 3000;
    static constexpr int kJumpScrollMs = 300;
    static constexpr int kMemberButtonWidth = 7;

    explicit GroupMessageTableViewController(QWidget* parent = nullptr);
    ~GroupMessageTableViewController() override;

    void loadData(const AppUserPtr& group) override;
    void updataInsertData(const Notification& note);
    void continueLoad();
    void setupUnreadMention();

    void groupAtAlertShow(AppButton* button) override;
    void groupAtAlertCancel(AppButton* button) override;
    // The position, counted from the oldest loaded record, of the message with that id; 0 when
    // it is not loaded. Its row is this value + 1.
    int getIndexWithMsgId(qint64 msgId) const;
    void scrollToTheFirstUnReadMentionMsg(qint64 msgId);

    void btnShowMembers(AppButton* sender);
    void setMemberBtnStatusIsHidden(bool hidden);

    AppButton* memberBtn() const { return m_memberBtn; }
    AppUserPtr msgGroup() const { return m_msgGroup; }
    QList<QWidget*> msgListControls() const { return m_msgListControls; }
    GroupAtAlertView* groupAtAlertView() const { return m_groupAtAlertView; }

Q_SIGNALS:
    // The member button asks the page to open (true) or close the members panel.
    void membersPanelRequested(bool show);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void placeOverlays();
    void loadMentionAndScroll(qint64 msgId);

    AppButton* m_memberBtn = nullptr;
    AppUserPtr m_msgGroup;
    QList<QWidget*> m_msgListControls;
    GroupAtAlertView* m_groupAtAlertView = nullptr;
    quint64 m_pullObserver = 0;
    QMetaObject::Connection m_jump;
};
