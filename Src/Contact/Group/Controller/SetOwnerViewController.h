#pragma once

#include "Contact/Group/Controller/SetViewBase.h"

class QLabel;
class QRadioButton;

// The settings tab of a group page for the group's owner or one of its admins: message alerts,
// who may add members (discussion groups) or whether joining needs approval (custom groups),
// history visibility, and quitting or dismissing the group.
class SetOwnerViewController : public SetViewBase
{
    Q_OBJECT
public:
    explicit SetOwnerViewController(QWidget* parent = nullptr);

    // Set before `setMyGroup`: filling the page reads it. NO for the owner.
    void setIsAdmin(bool isAdmin) { m_isAdmin = isAdmin; }
    bool isAdmin() const { return m_isAdmin; }
    void setMyGroup(const AppGroupPtr& group);

    void setNoticeState() { setNoticed(); }
    void setAddRemeberState();
    void setHistoryMsgState();

    // The actions of the second and third radio pairs and of the quit button.
    void addMemberChange(int tag);
    void seeHistoryMsgChange(int tag);
    void leaveGroup();

    void setDiscussionGroup(const QString& iq, const QString& requestId, int number);
    void changeGroupNeedAuditWithURLStr(const QString& iq, const QString& number);

    QButtonGroup* addMemberMartix() const { return m_addMemberMartix; }
    QButtonGroup* historyMsgMartix() const { return m_historyMsgMartix; }
    QLabel* titleLab() const { return m_titleLab; }
    QRadioButton* firstButton() const { return m_firstButton; }
    QRadioButton* secondButton() const { return m_secondButton; }

protected:
    SetOwnerViewController(Side side, QWidget* parent);

private:
    // A settings change needs the owner or an admin by the members the server last listed.
    bool mayConfigure();
    // After a settings request: on success the store and the page's group take the value.
    void configAnswered(bool ok, const QString& groupJid, const char* field, int value);

    bool m_isAdmin = false;
    QButtonGroup* m_addMemberMartix = nullptr;
    QButtonGroup* m_historyMsgMartix = nullptr;
    QLabel* m_titleLab = nullptr;
    QRadioButton* m_firstButton = nullptr;
    QRadioButton* m_secondButton = nullptr;
};
