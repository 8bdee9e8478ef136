#pragma once

#include "MsgCellDelegate.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>

class AppButton;
class AppImageView;
class AppLabel;
class AppMessage;
class AppView;
class BubbleImageView;
class ProgressIndicator;
class QMenu;
class TableView;
using AppMessagePtr = std::shared_ptr<AppMessage>;

// The frame every message row has: an optional time bar, the sender's avatar and nickname, the
// bubble, and for the user's own messages the send state with the resend/delete menu. Each kind
// adds its content in the bubble and sets the bubble's width; geometry follows the cell's width.
class ChatBaseCell : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTimeBarHeight = 32;
    static constexpr int kAvatarSide = 34;
    static constexpr int kDefaultBubbleWidth = 457;

    // The side comes from the identifier's first part: "1" own, "0" others'.
    ChatBaseCell(const QRect& frame, const QString& reuseIdentifier, QWidget* parent = nullptr);
    ~ChatBaseCell() override;

    // A pooled cell of `identifier` from the table, or none.
    template <class Cell>
    static Cell* reusedCell(TableView* tableView, const QString& identifier, QObject* owner);

    // The user's own message: sent from his JID or by his account.
    static bool isOwnMessage(const AppMessage& message);
    // 28 for another member's group message (the nickname line), else 10.
    static double getNameHeightMsg(const AppMessagePtr& message);

    virtual void configWithModel(const AppMessagePtr& message);
    // Fetches the real sender's profile: one request per sender until one is answered; the
    // nickname and avatar follow for the message each waiting cell shows when the answer comes.
    void loadUserInfo(const QString& account);

    void btnReSend(AppButton* sender);
    void menuResendMsg();
    void menuDeletMsg();
    void clickUserHead();
    QMenu* myMenu();

    long long cellTag() const { return m_cellTag; }
    void setCellTag(long long row) { m_cellTag = row; }
    bool bMe() const { return m_bMe; }
    MsgCellDelegate* delegate() const { return m_delegate; }
    // Not owned; the list clears it before it goes away.
    void setDelegate(MsgCellDelegate* delegate) { m_delegate = delegate; }
    AppMessagePtr message() const { return m_message; }

    AppView* timeView() const { return m_timeView; }
    AppLabel* timeLabel() const { return m_timeLabel; }
    AppView* msgView() const { return m_msgView; }
    AppImageView* userHead() const { return m_userHead; }
    BubbleImageView* bubbleBg() const { return m_bubbleBg; }
    AppLabel* nameLabel() const { return m_nameLabel; }
    AppButton* btnReSend() const { return m_btnReSend; }
    ProgressIndicator* ai() const { return m_ai; }

    // The bubble's width, set by each kind.
    double bubbleWidth() const { return m_bubbleWidth; }
    void setBubbleWidth(double width);
    // The message area's height (the message's `cellHeight`).
    int msgViewHeight() const { return m_msgViewHeight; }
    void setMsgViewHeight(int height);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Places the common frame, then the kind's views through layoutContent().
    void layoutCell();
    virtual void layoutContent() {}
    // One of the three pairs of bubble pictures, by side.
    void setBubblePicture(const QString& ownName, const QString& othersName);
    // A named image of the bundle.
    static QPixmap namedPixmap(const QString& name);

private:
    void createBaseSubviews();
    void showLoadedSender();
    void showSendState(qint64 sndState);

    long long m_cellTag = 0;
    bool m_bMe = false;
    AppView* m_timeView = nullptr;
    AppLabel* m_timeLabel = nullptr;
    AppView* m_msgView = nullptr;
    AppImageView* m_userHead = nullptr;
    BubbleImageView* m_bubbleBg = nullptr;
    AppLabel* m_nameLabel = nullptr;
    AppButton* m_btnReSend = nullptr;
    ProgressIndicator* m_ai = nullptr;
    QPointer<QMenu> m_myMenu;
    MsgCellDelegate* m_delegate = nullptr;
    AppMessagePtr m_message;
    int m_timeHeight = 0;
    int m_nameHeight = 0;
    int m_msgViewHeight = 60;
    double m_bubbleWidth = kDefaultBubbleWidth;
};

#include "Platform/Widgets/TableView.h"

template <class Cell>
Cell* ChatBaseCell::reusedCell(TableView* tableView, const QString& identifier, QObject* owner)
{
    if (!tableView)
        return nullptr;
    return qobject_cast<Cell*>(tableView->makeViewWithIdentifier(identifier, owner));
}
