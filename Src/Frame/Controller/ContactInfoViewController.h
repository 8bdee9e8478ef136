#pragma once

#include "Base/Views/AppView.h"

#include <QtCore/QPointer>
#include <memory>

class AppGroup;
class NotificationObservers;

// How a group list reports the group clicked.
class groupTableDelegate
{
public:
    virtual ~groupTableDelegate() = default;
    virtual void didClickGroup(const std::shared_ptr<AppGroup>& group) = 0;
};

// The contacts tab's information pane: the card of the person last clicked in a page, or the page
// of the group last clicked; empty at first and after a deletion.
class ContactInfoViewController : public AppView, public groupTableDelegate
{
    Q_OBJECT
public:
    explicit ContactInfoViewController(QWidget* parent = nullptr);
    ~ContactInfoViewController() override;

    int Type() const { return m_type; }
    // 0 organisation, 1 friends, 2 groups: creates the panel that kind needs.
    void setType(int type);
    void setOrgView();
    void setGroupView();

    void didClickGroup(const std::shared_ptr<AppGroup>& group) override;
    void didSelectedMember(const QVariantMap& userInfo);
    void hideGroupInfoWhenDelete();
    void hidePersonInfoWhenDelete();

    QWidget* personInfoView() const { return m_personInfo; }
    QWidget* groupInfoView() const { return m_groupInfo; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<NotificationObservers> m_observers;
    QPointer<QWidget> m_personInfo;
    QPointer<QWidget> m_groupInfo;
    int m_type = 0;
};
