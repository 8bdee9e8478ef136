#pragma once

#include <QtWidgets/QWidget>
#include <memory>

class AppGroup;
class AppUser;
class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
using AppGroupPtr = std::shared_ptr<AppGroup>;

// What the member settings and the owner and admin settings share, on both sides of the program:
// the group's message-alert switch and leaving the group. The contacts side announces a group
// it left with "DeleteGroup"; the chat side closes the window that holds the page.
class SetViewBase : public QWidget
{
    Q_OBJECT
public:
    enum class Side { Contacts, Chat };
    // The user's part in a group by the member list the server last gave.
    enum class Role { None, Member, Admin, Owner };

    static const QString kOfflineText;

    Side side() const { return m_side; }
    AppGroupPtr myGroup() const { return m_myGroup; }
    bool isDiscussGroup() const { return m_isDiscussGroup; }

    QButtonGroup* noticeMartix() const { return m_noticeMartix; }
    QPushButton* quiteBtn() const { return m_quiteBtn; }

    // Row 0 when the group's alerts are on, else row 1.
    void setNoticed();
    // The alert switch's action: row 0 sends "1", any other row "0".
    void selectedChanged(int tag);
    void noticeSwich(const QString& groupJid, const QString& status);
    // Takes the member (always the user himself) out of the group.
    void quiteRoomUser(const QString& memberJid);
    void deleteRoom(const AppGroupPtr& group);

    // The signed-in user's role in `groupJid`, from the cached members (else the stored ones).
    static Role roleIn(const QString& groupJid);
    // Whether the cached members of the group are the user alone.
    static bool isSoleMember(const QString& groupJid);
    static QString ownBareJid();

protected:
    SetViewBase(Side side, QWidget* parent);

    // The column the pages put their rows into, above the quit button.
    QVBoxLayout* rows() const { return m_rows; }
    // A caption over a radio pair whose buttons carry the ids 0 and 1.
    QButtonGroup* addRadioPair(const QString& caption, const QString& first, const QString& second,
                               QLabel** captionLabel = nullptr,
                               QRadioButton** firstButton = nullptr,
                               QRadioButton** secondButton = nullptr);
    static void selectRow(QButtonGroup* matrix, int row);

    // Keeps the group, shows the quit button and sets the alert row; the pages add their own.
    void fillCommon(const AppGroupPtr& group);
    // Asks `question` and, on "确定", dismisses the group or takes the user out of it.
    void confirmLeaving(const QString& question, bool dismiss);
    void alert(const QString& text);
    // Every switch and the quit button first: offline shows the offline text and sends nothing.
    bool checkReachable();
    virtual QString leaveFailureText() const;

    AppGroupPtr m_myGroup;
    bool m_isDiscussGroup = false;

private:
    void leaveSucceeded(const QString& groupJid, bool dismissed);
    void sendLeave(const QString& iq, const QString& requestId, bool dismissed);

    Side m_side;
    QVBoxLayout* m_rows = nullptr;
    QButtonGroup* m_noticeMartix = nullptr;
    QPushButton* m_quiteBtn = nullptr;
};
