/*
 * A single top-level window collects a suggestion and sends it as an XMPP request. Each change of
 * the text runs through controlTextDidChange, which enforces the length limit and refreshes the
 * counter. The send button and the Return key both end in sendAction, which closes the window,
 * hands a non-empty text to getSuggestion and then empties the form without waiting for the reply.
 * The reply arrives later in a callback that logs the outcome.
 */
#include "NBFeedBackController.h"

#include "Base/Category/NSString+Extension.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Platform/Log.h"
#include "Platform/XMLElement.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

// The first call builds a QWidget, so it must come after the QApplication exists and on the GUI
// thread.
NBFeedBackController& NBFeedBackController::shareInsdtance()
{
    // Never deleted: a window that outlived the application object would crash on exit.
    static NBFeedBackController* const controller = new NBFeedBackController;
    // Runs on each access, not just the first, so calling this merely to reach the window also
    // discards a draft in progress.
    controller->clearData();
    return *controller;
}

NBFeedBackController::NBFeedBackController() : QWidget(nullptr)
{
    setObjectName(QStringLiteral("NBFeedBackController"));
    setWindowTitle(QStringLiteral("意见反馈"));
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    resize(420, 300);
    auto* layout = new QVBoxLayout(this);
    m_feedBackTextView = new QPlainTextEdit(this);
    // The edit would turn Return into a new line; the filter sees the key press first and sends
    // instead.
    m_feedBackTextView->installEventFilter(this);
    layout->addWidget(m_feedBackTextView, 1);
    auto* bottom = new QHBoxLayout;
    m_alertLabel = new QLabel(this);
    QPalette red = m_alertLabel->palette();
    red.setColor(QPalette::WindowText, QColor(255, 59, 48));
    m_alertLabel->setPalette(red);
    m_wordNumberLabel = new QLabel(this);
    m_cancelFeedBackButton = new QPushButton(QStringLiteral("取消"), this);
    m_sendFeedBackButton = new QPushButton(QStringLiteral("发送"), this);
    m_sendFeedBackButton->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: rgb(40,110,235); }"));
    // The stretch gives the warning all spare width, which keeps the counter and the buttons at
    // the right edge.
    bottom->addWidget(m_alertLabel, 1);
    bottom->addWidget(m_wordNumberLabel);
    bottom->addWidget(m_cancelFeedBackButton);
    bottom->addWidget(m_sendFeedBackButton);
    layout->addLayout(bottom);
    connect(m_sendFeedBackButton, &QPushButton::clicked, this, [this] { sendAction(); });
    connect(m_cancelFeedBackButton, &QPushButton::clicked, this, [this] { cancelAction(); });
    connect(m_feedBackTextView, &QPlainTextEdit::textChanged, this,
            [this] { controlTextDidChange(); });
    // Needs the edit and the counter label, so it stays below their creation.
    clearData();
}

void NBFeedBackController::clearData()
{
    m_feedBackTextView->clear();
    // Written directly, so the counter reads 0/500 without depending on the edit's textChanged
    // signal.
    m_wordNumberLabel->setText(QStringLiteral("0/%1").arg(kMaxLength));
}

void NBFeedBackController::controlTextDidChange()
{
    // setPlainText below emits textChanged before it returns and so re-enters this method; the
    // flag ends that nested call at once.
    if (m_cutting)
        return;
    QString text = m_feedBackTextView->toPlainText();
    // The warning set by sendAction outlives the first few characters: at 9 it still shows, at 10
    // it goes.
    if (text.size() >= 10)
        m_alertLabel->clear();
    if (text.size() >= kMaxLength) {
        // characterCut supplies the length to keep, so the cut position is its decision and may
        // differ from a plain cut at 500.
        text.truncate(NSStringExtension::characterCut(text, kMaxLength));
        // At exactly 500 the cut may change nothing. Skipping the rewrite then leaves the cursor
        // and the undo history alone, both of which setPlainText resets.
        if (text != m_feedBackTextView->toPlainText()) {
            m_cutting = true;
            m_feedBackTextView->setPlainText(text);
            m_feedBackTextView->moveCursor(QTextCursor::End);
            m_cutting = false;
        }
    }
    // Counts the text after the cut, in UTF-16 units, so a character outside the basic plane, such
    // as most emoji, adds 2.
    m_wordNumberLabel->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kMaxLength));
}

void NBFeedBackController::sendAction()
{
    // Taken as a copy first, because clearData empties the edit before this method ends.
    const QString text = m_feedBackTextView->toPlainText();
    if (text.isEmpty()) {
        m_alertLabel->setText(QStringLiteral("输入文字长度为1-500的字符"));
        return;
    }
    close();
    getSuggestion(text);
    clearData();
    TLOG_INFO(QStringLiteral("send feedback"));
}

void NBFeedBackController::cancelAction()
{
    close();
    clearData();
    TLOG_INFO(QStringLiteral("cancel feedback"));
}

QString NBFeedBackController::feedbackIQ(const QString& requestId, const QString& myJid,
                                         const QString& domain, const QString& profileId,
                                         const QString& text)
{
    const XMLElementPtr iq = XMLElement::create(QStringLiteral("iq"));
    iq->setAttribute(QStringLiteral("id"), requestId);
    iq->setAttribute(QStringLiteral("type"), QStringLiteral("set"));
    iq->setAttribute(QStringLiteral("from"), myJid);
    iq->setAttribute(QStringLiteral("to"), QStringLiteral("group.") + domain);
    const XMLElementPtr operate =
        XMLElement::create(QStringLiteral("operate"), QStringLiteral("jabber:iq:group"));
    operate->setAttribute(QStringLiteral("app"), QStringLiteral("feedback"));
    operate->setAttribute(QStringLiteral("oper"), QStringLiteral("add-feedback"));
    operate->setAttribute(QStringLiteral("user"), profileId);
    const XMLElementPtr item = XMLElement::create(QStringLiteral("item"));
    const XMLElementPtr table = XMLElement::create(QStringLiteral("table"));
    const XMLElementPtr header = XMLElement::create(QStringLiteral("h"));
    header->setStringValue(QStringLiteral("profile-id,text"));
    const XMLElementPtr row = XMLElement::create(QStringLiteral("r"));
    // The columns follow the header's order. Profile "u1" with the text "a,b" gives "u1,a,b": the
    // first comma ends the id and the rest is text, so the id itself must hold no comma.
    row->setStringValue(profileId + QLatin1Char(',') + text);
    table->addChild(header);
    table->addChild(row);
    item->addChild(table);
    operate->addChild(item);
    iq->addChild(operate);
    return iq->compactXMLString();
}

void NBFeedBackController::getSuggestion(const QString& text)
{
    AppCenter& centre = AppCenter::sharedInstance();
    const AppUserPtr me = centre.appUser();
    // The same id goes into the stanza and to sendIQRequest, so the two must not be generated
    // separately.
    const QString requestId = centre.getRequestID();
    const QString iq = feedbackIQ(requestId, XMPPManager::sharedInstance().myJID(), centre.domain(),
                                  me ? me->profileId : QString(), text);
    QPointer<NBFeedBackController> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        iq, requestId, [self](const XmppRequestPtr&, bool ok) {
            if (!ok) {
                TLOG_ERROR(QStringLiteral("get feedback fail 提交意见失败"));
                return;
            }
            if (self)
                self->close();
            TLOG_INFO(QStringLiteral("get feedback success 提交意见成功"));
        });
}

bool NBFeedBackController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_feedBackTextView && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Modifiers are not looked at, so Shift+Return sends as well. Returning true keeps the key
        // from the edit, so no line break is added to the text.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            sendAction();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
