#pragma once

#include "AppBaseTextView.h"

#include "Base/Model/AtObj.h"
#include "Platform/Widgets/Popover.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>

class AtViewController;
class myTextViewDelegate;

// The editable text of the message input. Return and Ctrl-Return send or break the line by the
// user's send-key preference; input-method composition is never sent; in a group, "@" opens the
// mention list of the group's members; pasted and dropped pictures, texts and files are taken.
class MyTextView : public AppBaseTextView
{
    Q_OBJECT
public:
    static constexpr char kSendReturn[] = "Return";
    // With the full-width plus sign.
    static constexpr char kSendCommandReturn[] = "⌘＋Return";
    static constexpr char kOfflineText[] =
        "您的Tessel处于离线状态，无法使用该功能，请检查网络后重新登录";

    explicit MyTextView(QWidget* parent = nullptr);
    ~MyTextView() override;

    // Not owned; cleared by the owner when it goes away.
    myTextViewDelegate* dargDelegate = nullptr;

    QString groupId() const { return m_groupId; }
    // A different group starts a new mention list and forgets a mention being typed.
    void setGroupId(const QString& groupId);
    // The mentions inserted since the last send; empty until a group id is first set.
    QList<AtObjPtr>& atObjArray() { return m_atObjArray; }
    bool hasAtObjArray() const { return m_hasAtObjArray; }
    Popover* atPopover() const { return m_atPopover; }
    AtViewController* atUserListViewController() const;
    QString substring() const { return m_substring; }
    int lastAtLocation() const { return m_lastAtLocation; }
    bool isAtShow() const { return m_isAtShow; }
    bool isEditingString() const { return m_isEditingString; }
    bool unReachable() const { return m_unReachable; }
    // The input method's text being composed, empty when none.
    QString preeditString() const { return m_preedit; }

    // The signed-in user's send key: kSendReturn (also without a user) or kSendCommandReturn.
    static QString sendPreference();
    // The text is worth sending and no key press committed composed text.
    bool sendTestPasses() const;

    void showAtPopover();
    void atPopoverToScreen();
    void completeAction();
    void insert();
    void atViewAtUser(const AppUserPtr& member);
    void deleteAt();
    void deleteShowAtPopView();
    void closeAtPopover();
    void configAtTableArray(const QList<AppUserPtr>& members);
    static QList<AppUserPtr> selectArrayWithString(const QString& text,
                                                   const QList<AppUserPtr>& members);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void handleReturn(QKeyEvent* event);
    void send();
    void insertLineBreak();
    void ensureAtPopover();
    void showPickerBelowCaret();
    void selectFirstAtRow();
    void moveAtSelection(int step);
    void clickAtRow(const QVariant& num);
    QString textBefore(int position) const;

    QString m_groupId;
    QList<AtObjPtr> m_atObjArray;
    bool m_hasAtObjArray = false;
    QPointer<Popover> m_atPopover;
    QString m_substring;
    int m_lastAtLocation = -1;
    bool m_isAtShow = false;
    bool m_isEditingString = false;
    bool m_unReachable = false;
    QString m_preedit;
    quint64 m_reachableToken = 0;
    quint64 m_clickToken = 0;
};
