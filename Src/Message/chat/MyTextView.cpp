/*
 * Turns key presses, input-method commits and drops into message text, and runs the mention list
 * that an "@" opens inside a group. Typed characters and Backspace reach the base class first;
 * then showAtPopover or deleteAt reads the text before the caret and opens, filters or closes the
 * list. The list is one shared picker that moves into the popover of the view showing it.
 * m_lastAtLocation, the position just behind the "@", and m_isAtShow link these steps, so a group
 * id must be set before a list can open.
 */
#include "MyTextView.h"

#include "AtAttachmentCell.h"
#include "AtTextAttachment.h"
#include "AtViewController.h"
#include "GroupAtTabelView.h"
#include "myTextViewDelegate.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/AttributedString.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/ColorImage.h"
#include "Base/Tools/TextMeasure.h"
#include "Base/Tools/UTPinYinHelper.h"
#include "Base/Views/WindowHelpers.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Widgets/Popover.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QLayout>
#include <algorithm>

namespace {

const QString kReachable = QStringLiteral("Notification_networkReachable");

// Upper limit for the popover's height: 3 entries give 3 rows, 20 entries give 8 rows and the rest
// is reached by scrolling.
constexpr int kAtListVisibleRows = 8;

} // namespace

MyTextView::MyTextView(QWidget* parent) : AppBaseTextView(parent)
{
    setFont(TextMeasure::systemFont(12));
    AtAttachmentCell::registerWith(document());
    // Runs on each text change, so registering the same document again and again is normal here.
    connect(this, &QTextEdit::textChanged, this,
            [this] { AtAttachmentCell::registerWith(document()); });
    QPointer<MyTextView> self(this);
    m_reachableToken = NotificationCenter::defaultCenter().addObserver(
        kReachable, [self](const Notification& note) {
            if (!self)
                return;
            bool known = false;
            const int status = note.object.toInt(&known);
            if (!known)
                return;
            // 0 and 1 clear the offline flag and 2 sets it; any other number keeps the last known
            // state.
            if (status == 0 || status == 1)
                self->m_unReachable = false;
            else if (status == 2)
                self->m_unReachable = true;
        });
}

MyTextView::~MyTextView()
{
    NotificationCenter::defaultCenter().removeObserver(m_reachableToken);
    if (m_clickToken)
        NotificationCenter::defaultCenter().removeObserver(m_clickToken);
    // The picker outlives every input: take it back from our popover before that goes.
    AtViewController& picker = AtViewController::shareInsdtance();
    // Another input may have moved the shared picker into its own popover since; then it is not
    // ours to hide or detach.
    if (m_atPopover && picker.parentWidget() == m_atPopover.data()) {
        picker.hide();
        picker.setParent(nullptr);
    }
}

// Null until this view has made its own popover, even though the shared picker may already be in
// use elsewhere.
AtViewController* MyTextView::atUserListViewController() const
{
    return m_atPopover ? &AtViewController::shareInsdtance() : nullptr;
}

void MyTextView::setGroupId(const QString& groupId)
{
    // m_hasAtObjArray lets the first call through even for an empty id, which equals the initial
    // m_groupId; without it the array would never count as set.
    if (groupId == m_groupId && m_hasAtObjArray)
        return;
    m_groupId = groupId;
    m_atObjArray = {};
    m_hasAtObjArray = true;
    m_lastAtLocation = -1;
    closeAtPopover();
}

QString MyTextView::sendPreference()
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    if (user && user->sendMsgShortcuts == QString::fromUtf8(kSendCommandReturn))
        return QString::fromUtf8(kSendCommandReturn);
    return QString::fromUtf8(kSendReturn);
}

bool MyTextView::sendTestPasses() const
{
    // Composition still open, a commit made by the current key press, or a text that counts as
    // empty each block sending.
    return m_preedit.isEmpty() && !m_isEditingString && !AppCenter::isEmptyString(toPlainText());
}

void MyTextView::send()
{
    if (dargDelegate)
        dargDelegate->myTextViewSendMessage();
}

void MyTextView::insertLineBreak()
{
    QTextCursor cursor = textCursor();
    // A line separator breaks the line inside the same paragraph, while the "\n" that handleReturn
    // inserts starts a new one; toPlainText gives "\n" for both.
    cursor.insertText(QString(QChar::LineSeparator));
    setTextCursor(cursor);
}

// Tests run from the most specific case down: Command, open list, Shift, then the preference. With
// kSendReturn, Return sends and Command-Return breaks the line; with kSendCommandReturn the two
// swap.
void MyTextView::handleReturn(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    // The keypad's Enter is Return without Command, even with Command held.
    const bool keypadEnter = event->key() == Qt::Key_Enter && (mods & Qt::KeypadModifier);
    const bool command = (mods & Qt::ControlModifier) && !keypadEnter;
    const QString preference = sendPreference();
    const bool returnSends = preference == QString::fromUtf8(kSendReturn);
    if (command) {
        if (!returnSends) {
            if (sendTestPasses())
                send();
        } else if (!m_isEditingString && m_preedit.isEmpty()) {
            insertLineBreak();
        }
        return;
    }
    // Must come before the Shift and preference tests: while the list shows, Return picks the
    // selected member and must not send the half-typed mention.
    if (m_isAtShow) {
        insert();
        return;
    }
    if (mods & Qt::ShiftModifier) {
        insertLineBreak();
        return;
    }
    if (!returnSends) {
        QTextCursor cursor = textCursor();
        cursor.insertText(QStringLiteral("\n"));
        setTextCursor(cursor);
        return;
    }
    if (!sendTestPasses())
        return;
    // The user is told and the delegate is not called, so the text stays in the view.
    if (m_unReachable) {
        WindowHelpers::showAlertViewAndMessageText(QString::fromUtf8(kOfflineText), window());
        return;
    }
    send();
}

void MyTextView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        handleReturn(event);
        event->accept();
        break;
    case Qt::Key_Backspace:
        // The base class deletes first, because deleteAt judges the text that is left.
        AppBaseTextView::keyPressEvent(event);
        deleteAt();
        break;
    case Qt::Key_Escape:
        if (m_isAtShow) {
            closeAtPopover();
            event->accept();
            return;
        }
        AppBaseTextView::keyPressEvent(event);
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (m_isAtShow) {
            moveAtSelection(event->key() == Qt::Key_Down ? 1 : -1);
            event->accept();
        } else {
            AppBaseTextView::keyPressEvent(event);
        }
        break;
    default: {
        const QString typed = event->text();
        AppBaseTextView::keyPressEvent(event);
        // Arrows and other keys without text, control characters and Ctrl shortcuts insert nothing
        // printable, so they neither open nor filter the list.
        const bool plainInsertion = !typed.isEmpty() && typed.at(0).isPrint() &&
                                    !(event->modifiers() & Qt::ControlModifier);
        if (plainInsertion && !m_groupId.isEmpty())
            showAtPopover();
        break;
    }
    }
    // Ends the guard that a commit raised during this key press. A Return that only confirmed a
    // composition has by now passed handleReturn with the flag set, so it was not sent; the next
    // Return can send.
    m_isEditingString = false;
}

void MyTextView::inputMethodEvent(QInputMethodEvent* event)
{
    // On a commit the preedit is usually empty already, so m_preedit alone could not hold back the
    // Return that confirmed it; m_isEditingString covers that moment.
    m_preedit = event->preeditString();
    const bool commits = !event->commitString().isEmpty();
    if (commits) {
        // Set for the key press that committed the text (if the input method passes it on);
        // text committed outside a key press must not keep the next Return from sending.
        m_isEditingString = true;
        QTimer::singleShot(0, this, [this] { m_isEditingString = false; });
    }
    AppBaseTextView::inputMethodEvent(event);
    // Committed text filters the list just as typed keys do, so names written through an input
    // method match too.
    if (commits && !m_groupId.isEmpty())
        showAtPopover();
}

QString MyTextView::textBefore(int position) const
{
    return plainTextOfRange(0, position);
}

// Makes the popover once, on first need. Without a group id there is none, so callers test
// m_atPopover again afterwards.
void MyTextView::ensureAtPopover()
{
    if (m_atPopover || m_groupId.isEmpty())
        return;
    m_atPopover = new Popover(this);
    m_atPopover->setObjectName(QStringLiteral("atPopover"));
    // Typing has to go on in the text view while the list is open, since keyPressEvent moves the
    // selection and feeds the filter.
    m_atPopover->setKeepsKeyboardWithAnchor(true);
    // Covers a popover closed by other means than closeAtPopover; a stale m_isAtShow would make
    // the next Return pick a member instead of sending.
    connect(m_atPopover, &Popover::didClose, this, [this] { m_isAtShow = false; });
    QPointer<MyTextView> self(this);
    m_clickToken = NotificationCenter::defaultCenter().addObserver(
        QString::fromUtf8(AtViewController::kClickNotification), [self](const Notification& note) {
            if (self)
                self->clickAtRow(note.userInfo.value(QStringLiteral("num")));
        });
}

void MyTextView::showPickerBelowCaret()
{
    ensureAtPopover();
    if (!m_atPopover)
        return;
    AtViewController& picker = AtViewController::shareInsdtance();
    // Adding the picker to this layout also reparents it, which takes it out of the popover of the
    // input that showed it last.
    if (picker.parentWidget() != m_atPopover.data())
        m_atPopover->layout()->addWidget(&picker);
    picker.show();
    // An empty list still gets the height of one row, and a long one stops at kAtListVisibleRows.
    const qsizetype rows = std::clamp<qsizetype>(picker.atArray().size(), 1, kAtListVisibleRows);
    m_atPopover->setContentSize(
        QSize(AtViewController::viewSize().width(), int(rows) * AtViewController::kRowHeight + 2));
    QRect caret = cursorRect();
    // cursorRect is in viewport coordinates, hence the viewport as anchor below; the caret's thin
    // rectangle is widened to that of an "@".
    caret.setWidth(QFontMetrics(font()).horizontalAdvance(QLatin1Char('@')));
    m_atPopover->showRelativeToRect(caret, viewport(), Popover::Edge::Bottom);
    m_isAtShow = true;
}

void MyTextView::atPopoverToScreen()
{
    ensureAtPopover();
    if (!m_atPopover)
        return;
    // The group goes to the picker before it is shown, because showPickerBelowCaret derives the
    // popover's height from the picker's list.
    AtViewController::shareInsdtance().setAtListArrayWithJid(m_groupId);
    showPickerBelowCaret();
}

void MyTextView::selectFirstAtRow()
{
    GroupAtTabelView* table = AtViewController::shareInsdtance().atTable();
    if (table->numberOfRows() == 0)
        return;
    // The picker may refuse row 0; then the selection is left as it was and the table only scrolls
    // to the top.
    if (AtViewController::shareInsdtance().tableViewShouldSelectRow(table, 0))
        table->selectRowIndexes(IndexSet{0}, false);
    table->scrollRowToVisible(0);
}

void MyTextView::moveAtSelection(int step)
{
    AtViewController& picker = AtViewController::shareInsdtance();
    GroupAtTabelView* table = picker.atTable();
    const int count = table->numberOfRows();
    if (count == 0)
        return;
    const int current = table->selectedRow();
    // Without a selection either arrow goes to row 0. Otherwise the step stops at the ends: with 5
    // rows, Down on row 4 stays on 4 and Up on row 0 stays on 0.
    const int next = std::clamp(current < 0 ? 0 : current + step, 0, count - 1);
    if (!picker.tableViewShouldSelectRow(table, next))
        return;
    table->selectRowIndexes(IndexSet{next}, false);
    table->scrollRowToVisible(next);
}

// Runs after text went in. An open list is filtered first; then an "@" right before the caret
// starts a new mention, even if the filter has just closed the list. After "hi @" the caret is at
// 4, so m_lastAtLocation becomes 4 and the "@" sits at 3.
void MyTextView::showAtPopover()
{
    if (m_groupId.isEmpty())
        return;
    if (m_isAtShow)
        completeAction();
    const int caret = textCursor().position();
    if (textBefore(caret).endsWith(QLatin1Char('@'))) {
        m_lastAtLocation = caret;
        atPopoverToScreen();
        selectFirstAtRow();
    } else if (m_lastAtLocation < 0) {
        closeAtPopover();
    }
}

void MyTextView::completeAction()
{
    if (m_lastAtLocation < 0) {
        closeAtPopover();
        return;
    }
    const QString text = toPlainText();
    qsizetype end = m_lastAtLocation;
    // The filter ends at white space, another "@" or an embedded object, wherever the caret is. In
    // "hi @zh there" with m_lastAtLocation 4, end stops at 6 and the filter is "zh".
    while (end < text.size() && !text.at(end).isSpace() && text.at(end) != QLatin1Char('@') &&
           text.at(end) != QChar::ObjectReplacementCharacter)
        ++end;
    m_substring = text.mid(m_lastAtLocation, end - m_lastAtLocation);
    // Typing filters atArray; deleteShowAtPopView, where a shorter text can match more members,
    // searches dataArray instead.
    const QList<AppUserPtr> found =
        selectArrayWithString(m_substring, AtViewController::shareInsdtance().atArray());
    // m_lastAtLocation stays set, so typing on leaves the list closed until a new "@" or a
    // Backspace brings it back.
    if (found.isEmpty()) {
        closeAtPopover();
        return;
    }
    configAtTableArray(found);
}

void MyTextView::configAtTableArray(const QList<AppUserPtr>& members)
{
    AtViewController::shareInsdtance().refreshAtTableViewArray(members);
    // Selects again after each refill, so that Return takes the first match and not a row of the
    // former list.
    selectFirstAtRow();
}

QList<AppUserPtr> MyTextView::selectArrayWithString(const QString& text,
                                                    const QList<AppUserPtr>& members)
{
    QList<AppUserPtr> found;
    UTPinYinHelper& pinyin = UTPinYinHelper::sharedPinYinHelper();
    // Keeps the order of members and skips null entries, so callers may use the results without a
    // null test.
    for (const AppUserPtr& member : members) {
        if (member && pinyin.isString(member->nickName, text, true))
            found.append(member);
    }
    return found;
}

void MyTextView::insert()
{
    AtViewController& picker = AtViewController::shareInsdtance();
    const int row = picker.atTable()->selectedRow();
    if (row < 0) {
        closeAtPopover();
        return;
    }
    // Returning here leaves the list open, so the user can choose another row.
    if (picker.isEverybodyRow(row) && !picker.isCanAtAll())
        return;
    if (const AppUserPtr member = picker.memberAtRow(row))
        atViewAtUser(member);
    closeAtPopover();
}

void MyTextView::clickAtRow(const QVariant& num)
{
    // Every input that made a popover hears the click; only the one showing the list takes it.
    if (!m_isAtShow)
        return;
    bool known = false;
    const qint64 row = num.toLongLong(&known);
    const AppUserPtr member =
        known ? AtViewController::shareInsdtance().memberAtRow(row) : AppUserPtr();
    // A value that is no number, or a row without a member, inserts nothing and just closes the
    // list.
    if (member)
        atViewAtUser(member);
    closeAtPopover();
}

// Replaces the "@" and its filter text by an attachment and a space. For "hi @zh" with the caret
// at 6 and m_lastAtLocation 4, positions 3 to 6 are removed and the attachment goes in at 3.
void MyTextView::atViewAtUser(const AppUserPtr& member)
{
    if (!member)
        return;
    QTextCursor cursor = textCursor();
    // One edit block makes the removal, the attachment and the space a single undo step.
    cursor.beginEditBlock();
    int position = cursor.position();
    // The text may have changed since the list opened, so the "@" is looked up again; if it is
    // gone, nothing is removed and the mention goes in at the caret.
    if (m_lastAtLocation > 0 && textBefore(m_lastAtLocation).endsWith(QLatin1Char('@'))) {
        // The "@" goes, and with it the filter text typed behind it up to the caret.
        const int atPosition = m_lastAtLocation - 1;
        const QString typed =
            plainTextOfRange(m_lastAtLocation, std::max(position, m_lastAtLocation));
        // If the caret stands before the "@", or a space or an embedded object lies between them,
        // only the "@" is removed and the other text survives.
        const bool filterBeforeCaret = position >= m_lastAtLocation &&
                                       !typed.contains(QLatin1Char(' ')) &&
                                       !typed.contains(QChar::ObjectReplacementCharacter);
        cursor.setPosition(atPosition);
        cursor.setPosition(filterBeforeCaret ? position : m_lastAtLocation,
                           QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        position = atPosition;
    }
    const QString label = AtTextAttachment::labelFor(member->nickName);
    AttributedString text(label);
    text.runs.append({0, label.size(), QColor(Qt::blue).rgba()});
    const QFont labelFont(QStringLiteral("Helvetica"), 12);
    auto atObj = std::make_shared<AtObj>();
    atObj->user = member;
    // Taken after the removal, so it is the place where the attachment really goes in.
    atObj->userIndex = position;
    atObj->range = {quint64(position), quint64(label.size())};
    AtTextAttachment attachment;
    attachment.setAtObj(atObj);
    attachment.setImage(ColorImage::imageWithAttributedString(text, Qt::transparent, labelFont));
    cursor.setPosition(position);
    AtAttachmentCell::registerWith(document());
    attachment.insertAt(cursor);
    // The default format keeps text typed afterwards from taking over the attachment's format.
    cursor.insertText(QStringLiteral(" "), QTextCharFormat());
    cursor.endEditBlock();
    setTextCursor(cursor);
    closeAtPopover();
    m_atObjArray.append(atObj);
    // Ends the mention; otherwise the text that follows would still count as its filter.
    m_lastAtLocation = -1;
    m_isAtShow = false;
}

// Closes the list and then decides afresh from the remaining text whether it opens again.
void MyTextView::deleteAt()
{
    if (m_isAtShow)
        closeAtPopover();
    if (textCursor().position() > 0)
        deleteShowAtPopView();
}

void MyTextView::deleteShowAtPopView()
{
    if (m_groupId.isEmpty())
        return;
    const int caret = textCursor().position();
    const QString before = textBefore(caret);
    const qsizetype at = before.lastIndexOf(QLatin1Char('@'));
    if (at < 0) {
        m_lastAtLocation = -1;
        return;
    }
    // The filter was deleted down to the bare "@", so the full list comes back.
    if (at == caret - 1) {
        m_lastAtLocation = caret;
        atPopoverToScreen();
        selectFirstAtRow();
        return;
    }
    const QString text = toPlainText();
    // Another "@" behind the caret means the one found is not the text's last, and the list stays
    // closed.
    if (text.lastIndexOf(QLatin1Char('@')) != at)
        return;
    m_lastAtLocation = int(at) + 1;
    // The filter here runs to the end of the text: "hi @zha" becomes "hi @zh" after Backspace, at
    // is 3, and typed is "zh".
    const QString typed = text.mid(m_lastAtLocation);
    AtViewController& picker = AtViewController::shareInsdtance();
    const QList<AppUserPtr> found = selectArrayWithString(typed, picker.dataArray());
    // Nothing to offer when no member matches or the first match's name is already written in
    // full.
    if (found.isEmpty() || found.first()->nickName == typed)
        return;
    atPopoverToScreen();
    configAtTableArray(found);
    // Shown a second time because atPopoverToScreen sized the popover before the list was
    // narrowed.
    showPickerBelowCaret();
}

void MyTextView::closeAtPopover()
{
    if (m_atPopover && m_atPopover->isVisible())
        m_atPopover->performClose();
    // Set here as well, since didClose does not come when there is no visible popover.
    // m_lastAtLocation is left alone; callers that end the mention reset it themselves.
    m_isAtShow = false;
}

void MyTextView::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    const bool offersCopy = event->possibleActions() & Qt::CopyAction;
    const bool readable = data && (data->hasUrls() || data->hasText() ||
                                   data->hasFormat(QString::fromLatin1(kArchiveMimeType)));
    if (!offersCopy || !readable) {
        event->ignore();
        return;
    }
    AppBaseTextView::dragEnterEvent(event);
    // Set after the base class, which makes its own choice of action and acceptance.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void MyTextView::dragMoveEvent(QDragMoveEvent* event)
{
    AppBaseTextView::dragMoveEvent(event);
    // A drag that began in this view keeps the base class's action, so text can be moved within
    // it.
    if (event->source() != this) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void MyTextView::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (!data)
        return;
    if (event->source() == this) {
        AppBaseTextView::dropEvent(event);
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    // Local files go to the delegate and never into the text. Other URLs, such as a dragged web
    // link, fall through to the HTML or text below.
    if (!paths.isEmpty()) {
        if (dargDelegate)
            dargDelegate->myTextViewFileList(paths);
        return;
    }
    // Texts and our own items go in at the selection, not at the drop point; pictures do not.
    QTextCursor cursor = textCursor();
    const QString archiveType = QString::fromLatin1(kArchiveMimeType);
    // One drag can offer several formats, so the richest comes first: our own archive, then HTML,
    // then plain text.
    if (data->hasFormat(archiveType))
        insertArchive(data->data(archiveType), cursor);
    else if (data->hasHtml())
        insertForeignHtml(data->html(), cursor);
    else if (data->hasText())
        cursor.insertText(data->text(), QTextCharFormat());
    setTextCursor(cursor);
}
