/*
 * Searches contacts by name, pinyin or phone and lists the hits for picking.
 * reloadTableViewWithResultData starts a search with the hits its caller supplies; the more row or
 * the button under the empty tip then asks the server through groupSearchBtnClick. Each answer is
 * merged into m_contactDic, and filterContentForSearchText rebuilds m_resultData from friends and
 * server hits. That list holds users, with a trailing string for the more row, and the table shows
 * it one row lower because of the title. m_searchGeneration and m_searchIndext tell late answers
 * from current ones.
 */
#include "Frame/Controller/SearchContactView.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Base/Tools/UTPinYinHelper.h"
#include "Frame/Controller/SelectFriendViewController.h"
#include "Frame/Controller/SetGroupRequests.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Search/SearchTitleCell.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

// The row is told from users by its QString type, not by its text, so nothing else in m_resultData
// may be a plain string.
const QString kMoreRow = QStringLiteral("更多");

// Whether the text holds a Latin letter that carries an accent.
bool hasAccentedLetter(const QString& text)
{
    for (const QChar c : text) {
        // Only precomposed letters count, such as é at U+00E9; a plain letter followed by a
        // combining mark does not. Another sign in the range, such as × at U+00D7, only costs the
        // slower comparison.
        const char16_t u = c.unicode();
        if ((u >= 0xC0 && u < 0x250) || (u >= 0x1E00 && u < 0x1F00))
            return true;
    }
    return false;
}

// The matched range of `key` in `text`, or -1.
std::pair<qsizetype, qsizetype> literalMatch(const QString& text, const QString& key)
{
    const qsizetype at = text.indexOf(key, 0, Qt::CaseInsensitive);
    if (at >= 0)
        return {at, key.size()};
    // Without accents on either side the case-blind look above was the whole answer.
    const bool accentedText = hasAccentedLetter(text);
    if (!accentedText && !hasAccentedLetter(key))
        return {-1, 0};
    // Key jose against José fails the plain look; the name folds to jose, still four units, and
    // gives start 0, length 4. Key José also finds a plain Jose, since the key is folded either
    // way.
    const QString folded = accentedText ? ContactSearchMatch::folded(text) : text.toCaseFolded();
    const QString foldedKey = ContactSearchMatch::folded(key);
    // A key made of combining marks alone folds to nothing, and an empty key would be found at 0
    // in any name.
    if (foldedKey.isEmpty())
        return {-1, 0};
    const qsizetype foldedAt = folded.indexOf(foldedKey);
    if (foldedAt < 0)
        return {-1, 0};
    // Accented letters decompose to two units; the whole name is marked then.
    if (folded.size() != text.size())
        return {0, text.size()};
    return {foldedAt, foldedKey.size()};
}

AttributedString searchContactHighlight(const QString& text, std::pair<qsizetype, qsizetype> range)
{
    AttributedString marked(text);
    marked.runs.append({range.first, range.second, UTPinYinHelper::highlightColor()});
    return marked;
}

} // namespace

namespace ContactSearchMatch {

QString folded(const QString& text)
{
    QString out;
    // Decomposition splits é into e and a combining mark, so dropping the nonspacing marks leaves
    // the bare letter.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c.toCaseFolded());
    return out;
}

bool pinyinKey(const QString& key)
{
    return !UTPinYinHelper::sharedPinYinHelper().IsIncludeChinese(key);
}

bool matchName(const std::shared_ptr<AppUser>& user, const QString& key, bool byPinyin)
{
    return matchName(user, key, byPinyin, nullptr);
}

bool matchName(const std::shared_ptr<AppUser>& user, const QString& key, bool byPinyin,
               const UTPinYinHelper::PreparedName& readings)
{
    if (!user || key.isEmpty())
        return false;
    // The user object outlives a search, so its text is reset before matching; otherwise marks of
    // the previous key would stay on a name that no longer matches.
    user->atributeStr = AttributedString(user->nickName);
    // The pinyin matcher takes no Chinese key; such a key is looked for as it is.
    if (byPinyin && UTPinYinHelper::sharedPinYinHelper().isUser(user, key, true, readings))
        return true;
    const auto range = literalMatch(user->nickName, key);
    if (range.first < 0)
        return false;
    user->atributeStr = searchContactHighlight(user->nickName, range);
    return true;
}

bool matchPhone(const std::shared_ptr<AppUser>& user, const QString& key)
{
    if (!user || key.isEmpty() || user->accountPhone.isEmpty())
        return false;
    const auto range = literalMatch(user->accountPhone, key);
    if (range.first < 0)
        return false;
    user->numberAtributeStr = searchContactHighlight(user->accountPhone, range);
    return true;
}

} // namespace ContactSearchMatch

SearchContactView::SearchContactView(const QRect& frame, const QRect& otherFrame, QWidget* parent)
    : QWidget(parent), m_otherFrame(otherFrame)
{
    setGeometry(frame);
    setObjectName(QStringLiteral("SearchContactView"));
    m_searchTable = new TableView(this);
    m_searchTable->setObjectName(QStringLiteral("searchTable"));
    m_searchTable->setFrameShape(QFrame::NoFrame);
    m_searchTable->setRowHeight(kRowHeight);
    m_searchTable->setDataSource(this);
    m_searchTable->setDelegate(this);
    m_searchTable->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    m_showLabel = new QLabel(QStringLiteral("未搜索到相关联系人"), m_searchTable->viewport());
    m_showLabel->setAlignment(Qt::AlignCenter);
    m_showLabel->setStyleSheet(QStringLiteral("color: rgb(85, 85, 85); background: transparent;"));
    m_showLabel->setEnabled(false);
    m_searchBtn = new QPushButton(QStringLiteral("到服务器搜索"), m_searchTable->viewport());
    m_searchBtn->setObjectName(QStringLiteral("searchToServer"));
    m_searchBtn->setFlat(true);
    m_searchBtn->setCursor(Qt::PointingHandCursor);
    m_searchBtn->setStyleSheet(
        QStringLiteral("QPushButton { border: none; color: rgb(0, 127, 220); }"));
    connect(m_searchBtn, &QPushButton::clicked, this, [this] { groupSearchBtnClick(); });
    // Lays the children out at once, before Qt sends a first resize event; the handler ignores its
    // argument, so null will do.
    resizeEvent(nullptr);
    showEmptyTip(false);
}

SearchContactView::~SearchContactView()
{
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    // The table is a child and is deleted only in the QWidget destructor, when this class's part
    // is already gone; it must not call back by then.
    m_searchTable->setDataSource(nullptr);
    m_searchTable->setDelegate(nullptr);
}

void SearchContactView::resizeEvent(QResizeEvent*)
{
    m_searchTable->setGeometry(rect());
    m_showLabel->setGeometry(0, 100, width(), 20);
    m_searchBtn->setGeometry(90, 200, 80, 50);
    m_searchBtn->adjustSize();
    m_searchBtn->move((width() - m_searchBtn->width()) / 2, 200);
}

void SearchContactView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), m_backgroundColor);
}

void SearchContactView::mousePressEvent(QMouseEvent* event)
{
    // The background swallows the click; the window under the list does not see it.
    event->accept();
}

bool SearchContactView::eventFilter(QObject* watched, QEvent* event)
{
    // Only this list's window is watched: a click on its chosen-members pane ends the search.
    if (event->type() == QEvent::MouseButtonPress && m_viewDelegate && isVisible()) {
        // The filter sits on the application and sees presses for other kinds of object too; the
        // cast gives null for what is no widget.
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (widget && widget->window() == window() && mouse->button() == Qt::LeftButton) {
            const QPoint at = widget->mapTo(window(), mouse->position().toPoint());
            // The call waits until the press has been handled, because the delegate may take this
            // list away. With this as context it is dropped if the list is gone, and the delegate
            // is checked again when it runs.
            if (m_otherFrame.contains(at))
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (m_viewDelegate)
                            m_viewDelegate->searchContactViewRemove();
                    },
                    Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchContactView::showEmptyTip(bool show)
{
    m_showLabel->setVisible(show);
    m_searchBtn->setVisible(show);
    if (show) {
        m_showLabel->raise();
        m_searchBtn->raise();
    }
}

void SearchContactView::reloadTableViewWithResultData(
    const QList<std::shared_ptr<AppUser>>& results, const QString& searchString)
{
    if (!m_watchedWindow && window() != this) {
        m_watchedWindow = window();
        qApp->installEventFilter(this);
    }
    m_contactDic.clear();
    m_searchStr = searchString;
    m_searchIndext = 0;
    // Answers to requests of the previous search carry the old number and are dropped when they
    // arrive.
    ++m_searchGeneration;
    m_resultData.clear();
    m_allResultData = results;
    if (!results.isEmpty()) {
        // Twelve hits give five users and the more row, seven table rows with the title; even a
        // single hit gets a more row, which leads to the server.
        for (qsizetype i = 0; i < results.size() && i < 5; ++i)
            m_resultData.append(QVariant::fromValue(results.at(i)));
        m_resultData.append(kMoreRow);
        showEmptyTip(false);
    } else {
        showEmptyTip(true);
    }
    reloadData();
}

void SearchContactView::reloadData()
{
    m_searchTable->reloadData();
}

QList<std::shared_ptr<AppUser>> SearchContactView::resultUsers() const
{
    QList<std::shared_ptr<AppUser>> users;
    for (const QVariant& entry : m_resultData)
        if (entry.canConvert<std::shared_ptr<AppUser>>())
            if (auto user = entry.value<std::shared_ptr<AppUser>>())
                users.append(user);
    return users;
}

bool SearchContactView::hasMoreRow() const
{
    return !m_resultData.isEmpty() && m_resultData.last().typeId() == QMetaType::QString;
}

int SearchContactView::numberOfRowsInTableView(TableView*)
{
    // Row 0 is the title, so row r shows entry r - 1; with no entries there is no title either.
    return m_resultData.isEmpty() ? 0 : int(m_resultData.size()) + 1;
}

QWidget* SearchContactView::tableViewViewForRow(TableView* table, int row)
{
    if (row == 0) {
        auto* title = qobject_cast<SearchTitleCell*>(
            table->makeViewWithIdentifier(QStringLiteral("Searchtitle"), this));
        if (!title) {
            title = new SearchTitleCell(QRect(0, 0, width(), 60));
            TableView::setIdentifier(title, QStringLiteral("Searchtitle"));
        }
        title->showDateWithTitle(QStringLiteral("联系人"));
        return title;
    }
    auto* cell = SelectContactCell::reuse(table, QStringLiteral("SelectContactList"), this,
                                          QRect(0, 0, width(), 60), this);
    cell->setTag(row);
    const QVariant entry = m_resultData.value(row - 1);
    const auto user = entry.typeId() == QMetaType::QString
                          ? std::shared_ptr<AppUser>()
                          : entry.value<std::shared_ptr<AppUser>>();
    if (!user) {
        cell->showUserData(nullptr, true);
        return cell;
    }
    user->isSelected = PickingContract::containsAccount(selectedUsers, user->account);
    user->isSelectAble = true;
    // A user in ForeSelectedUsers shows as selected whatever selectedUsers says, and the picking
    // mode decides whether the row stays selectable.
    if (PickingContract::containsAccount(ForeSelectedUsers, user->account)) {
        user->isSelected = true;
        user->isSelectAble = !PickingContract::locksForeSelected(int(selectType));
    }
    cell->showUserData(user, false);
    return cell;
}

bool SearchContactView::tableViewShouldSelectRow(TableView*, int row)
{
    if (row >= 2 && m_resultData.value(row - 1).typeId() == QMetaType::QString)
        groupSearchBtnClick();
    // False for each row: the table keeps no selection of its own, and user picks go through
    // didSelectUser.
    return false;
}

bool SearchContactView::didSelectUser(const std::shared_ptr<AppUser>& user)
{
    return PickingContract::passPick(m_viewDelegate, this,
                                     &SearchContactDelegate::didSearchSelectUser, user);
}

void SearchContactView::cancelSelectUser(const std::shared_ptr<AppUser>& user)
{
    PickingContract::passCancel(m_viewDelegate, &SearchContactDelegate::cancelSearchSelectUser,
                                user);
}

void SearchContactView::groupSearchBtnClick()
{
    if (m_searchBtn->isVisible())
        m_searchBtn->hide();
    const QString key = SetGroupRequests::directoryKey(m_searchStr);
    if (key.isEmpty())
        return;
    const quint64 generation = m_searchGeneration;
    // Generation and start are captured so the answer can be checked against them. Two quick
    // clicks on the more row both ask from 0; after the first answer of ten users m_searchIndext
    // is 10, and the second answer is dropped.
    const int start = m_searchIndext;
    QPointer<SearchContactView> self(this);
    SetGroupRequests::shared().searchUser(
        key, start,
        [self, generation, start](bool ok, const QList<std::shared_ptr<AppUser>>& page) {
            if (!self || !ok || self->m_searchGeneration != generation ||
                self->m_searchIndext != start)
                return;
            SearchContactView& view = *self;
            if (!page.isEmpty()) {
                for (const auto& user : page)
                    if (user && !user->profileId.isEmpty())
                        view.m_contactDic.insert(user->profileId, user);
                view.filterContentForSearchText(view.m_searchStr);
                if (view.hasMoreRow())
                    view.m_resultData.removeLast();
                // Ten or more users mean another page may follow, so the more row comes back; a
                // page of four ends the list.
                if (page.size() > 9)
                    view.m_resultData.append(kMoreRow);
                // Counts what the server sent, not what the filter kept, so the next start fits
                // the server's list.
                view.m_searchIndext += int(page.size());
                view.showEmptyTip(view.m_resultData.isEmpty());
            } else if (view.hasMoreRow()) {
                view.m_resultData.removeLast();
            }
            view.reloadData();
        });
}

void SearchContactView::filterContentForSearchText(const QString& text)
{
    for (const auto& user : NBCacheManager::sharedInstance().friendsData())
        if (user && !LittleHelperAddress::isHelper(user->profileId))
            m_friendDic.insert(user->profileId, user);
    const bool byPinyin = ContactSearchMatch::pinyinKey(text);
    QHash<QString, std::shared_ptr<AppUser>> found;
    QStringList order;
    auto add = [&](const std::shared_ptr<AppUser>& user) {
        // Friends stay ahead of server hits; a server entry with a friend's id replaces the object
        // but keeps the friend's place.
        if (!found.contains(user->profileId))
            order.append(user->profileId);
        found.insert(user->profileId, user);
    };
    for (const auto& user : std::as_const(m_friendDic)) {
        if (ContactSearchMatch::matchName(user, text, byPinyin) ||
            ContactSearchMatch::matchPhone(user, text))
            add(user);
    }
    for (const auto& user : std::as_const(m_contactDic)) {
        // The server has already matched these users, so they are added whatever the result; the
        // call is needed for the marks it sets on the name.
        ContactSearchMatch::matchName(user, text, byPinyin);
        add(user);
    }
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    if (me)
        found.remove(me->profileId);
    m_resultData.clear();
    // The signed-in user's id is still in the order list; its lookup gives null and is skipped.
    for (const QString& id : std::as_const(order))
        if (const auto user = found.value(id))
            m_resultData.append(QVariant::fromValue(user));
}
