/*
 * Builds a conversation page from an identifier: a title bar above a split frame, with a message
 * list in the frame for the one-to-one and group pages. The identifier is read only during
 * construction; afterwards loadData() pushes each new peer into the same widgets. The conversation
 * item is merely stored by setSeesionItem() and reaches the list in the next loadData(), so it has
 * to be set first.
 */
#include "Message/Main/Controller/ChatBaseViewController.h"

#include "Base/Model/AppUser.h"
#include "Base/Views/AppView.h"
#include "Message/Main/Controller/ChatFrameSplitView.h"
#include "Message/Main/Controller/GroupMessageTableViewController.h"
#include "Message/Main/Controller/MessageTableViewController.h"
#include "Message/chat/ChatSplitViewController.h"
#include "Message/groupChat/GroupChatSplitViewController.h"
#include "Message/helper/HelperSplitViewController.h"
#include "Message/serviceCenter/ServiceSplitViewController.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace {

constexpr int kHeaderHeight = 65;

} // namespace

ChatBaseViewController::ChatBaseViewController(const QString& identifier, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(identifier);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new AppView(this);
    header->setBackgroundColor(QColor(247, 247, 247));
    header->setFixedHeight(kHeaderHeight);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    QFont font = m_title->font();
    font.setPixelSize(16);
    m_title->setFont(font);
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, QColor(72, 72, 72));
    m_title->setPalette(palette);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(20, 0, 20, 0);
    headerLayout->addWidget(m_title);
    layout->addWidget(header);
    m_frame = makeSplitFrame(identifier, this);
    if (m_frame) {
        // Stretch 1 gives the frame all the height left under the fixed 65-pixel header.
        layout->addWidget(m_frame, 1);
        if (identifier == QLatin1String("singeChat"))
            m_messageList = new MessageTableViewController;
        else if (identifier == QLatin1String("groupChat"))
            m_messageList = new GroupMessageTableViewController;
        // The list is created without a parent; the splitter takes ownership when the frame puts
        // it in its upper pane.
        if (m_messageList)
            m_frame->setRecordView(m_messageList);
    } else
        layout->addStretch(1);
}

// The empty tag only selects this overload. Title and frame stay null until setPageParts(), and
// the message list stays null for good, so the base loadData() then updates at most the title.
ChatBaseViewController::ChatBaseViewController(const QString& identifier, QWidget* parent,
                                               OwnLayout)
    : QWidget(parent)
{
    setObjectName(identifier);
}

void ChatBaseViewController::setPageParts(QLabel* title, ChatFrameSplitView* frame)
{
    m_title = title;
    m_frame = frame;
}

ChatFrameSplitView* ChatBaseViewController::makeSplitFrame(const QString& identifier,
                                                           QWidget* parent)
{
    if (identifier == QLatin1String("singeChat"))
        return new ChatSplitViewController(parent);
    if (identifier == QLatin1String("groupChat"))
        return new GroupChatSplitViewController(parent);
    if (identifier == QLatin1String("helperChat"))
        return new HelperSplitViewController(parent);
    if (identifier == QLatin1String("serviceChat"))
        return new ServiceSplitViewController(parent);
    return nullptr;
}

// A null user clears the title and is still passed on to the list. The count rises on every call,
// even for the same peer.
void ChatBaseViewController::loadData(const std::shared_ptr<AppUser>& user)
{
    m_user = user;
    ++m_loadCount;
    if (m_title)
        m_title->setText(user ? user->nickName : QString());
    if (m_messageList) {
        // The item goes in before loadData(), so the list already holds it while it opens the
        // conversation.
        m_messageList->setSeesionItem(m_item);
        m_messageList->unReadView()->hide();
        m_messageList->loadData(user);
    }
}

void ChatBaseViewController::setSeesionItem(const std::shared_ptr<NBSessionItem>& item)
{
    m_item = item;
}
