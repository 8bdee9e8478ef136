/*
 * Fills and runs the mention picker's table, of which one shared instance exists. Loading a group
 * reads its members, sorts them into m_atArray with the everybody entry last, and asks for the
 * used count; the answer sets whether the everybody row may be chosen. The table calls back for
 * rows, cells and selection, answered from m_atArray, m_remainCount and m_isCanAtAll, so it has to
 * be reloaded after these change. An accepted click leaves as a notification with the row number.
 */
#include "AtViewController.h"

#include "AtCellView.h"
#include "GroupAtTabelView.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/ChineseString.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Widgets/TableRowView.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

AtViewController& AtViewController::shareInsdtance()
{
    // Never deleted: popovers of several inputs borrow it in turn, and it must outlive them.
    static AtViewController* const picker = new AtViewController;
    return *picker;
}

AtViewController::AtViewController() : QWidget(nullptr)
{
    setObjectName(QStringLiteral("AtViewController"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    resize(viewSize());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_atTable = new GroupAtTabelView(this);
    m_atTable->setRowHeight(kRowHeight);
    m_atTable->setAllowsEmptySelection(true);
    m_atTable->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_atTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_atTable->viewport()->setAutoFillBackground(false);
    m_atTable->atDelegate = this;
    m_atTable->setDataSource(this);
    m_atTable->setDelegate(this);
    layout->addWidget(m_atTable);
}

qint64 AtViewController::setAtListArrayWithJid(const QString& groupJid)
{
    m_listContacts.clear();
    m_listContacts = DBserver::sharedInstance().loadGroupMemberWithoutMyself(groupJid);
    // Has to be set before getRemainCount, whose handler compares its group with m_loadedJid and
    // may run at once.
    m_loadedJid = groupJid;
    dataSequenceArray(m_listContacts);
    // Keeps the full sorted list, while refreshAtTableViewArray later narrows only m_atArray.
    m_dataArray = m_atArray;
    getRemainCount(groupJid);
    m_atTable->reloadData();
    return m_atArray.size();
}

void AtViewController::refreshAtTableViewArray(const QList<AppUserPtr>& members)
{
    dataSequenceArray(members);
    m_atTable->reloadData();
}

void AtViewController::dataSequenceArray(const QList<AppUserPtr>& members)
{
    m_atArray.clear();
    m_sectionHeadsKeys.clear();
    m_abcSort.clear();
    m_abcSort = ChineseString::getChineseStringArr(members, m_sectionHeadsKeys);
    for (const auto& section : std::as_const(m_abcSort)) {
        for (const ChineseStringPtr& entry : section) {
            // The everybody member of a filtered list is made anew at the end.
            if (entry && entry->user && entry->user->Jid != QLatin1String(kEverybodyJid))
                m_atArray.append(entry->user);
        }
    }
    // Appended last even when there are no members, since isEverybodyRow recognises the entry by
    // position alone. Two members give rows 0 and 1, and row 2 is everybody.
    auto everybody = std::make_shared<AppUser>();
    everybody->Jid = QLatin1String(kEverybodyJid);
    everybody->nickName = QString::fromUtf8(kEverybodyName);
    m_atArray.append(everybody);
}

void AtViewController::getRemainCount(const QString& groupJid)
{
    // Each request gets a new number, so of two requests for the same group only the later answer
    // counts.
    const quint64 generation = ++m_loadGeneration;
    QPointer<AtViewController> self(this);
    CountHandler handler = [self, generation, groupJid](bool, qint64 usedCount) {
        // An answer for a group that is no longer loaded must not show its allowance here.
        if (!self || generation != self->m_loadGeneration || groupJid != self->m_loadedJid)
            return;
        self->applyUsedCount(usedCount);
    };
    // Without a source the handler runs synchronously with zero used, so the full allowance
    // applies.
    if (m_countSource)
        m_countSource(groupJid, std::move(handler));
    else
        handler(false, 0);
}

void AtViewController::applyUsedCount(qint64 usedCount)
{
    // A maximum of 10 with 12 used gives -2, shown as 0 and closing the everybody row; 9 used
    // leaves 1 and opens it.
    const qint64 remaining = AppCenter::sharedInstance().atMaxCount() - usedCount;
    m_remainCount = remaining < 0 ? 0 : remaining;
    m_isCanAtAll = m_remainCount > 0;
    m_atTable->reloadData();
    selectFirstRow();
}

void AtViewController::selectFirstRow()
{
    // When everybody is the only entry, row 0 is that row, so the selection rule is asked first.
    if (!m_atArray.isEmpty() && tableViewShouldSelectRow(m_atTable, 0))
        m_atTable->selectRowIndexes(IndexSet{0}, false);
}

AppUserPtr AtViewController::memberAtRow(qint64 row) const
{
    if (row < 0 || row >= m_atArray.size())
        return nullptr;
    return m_atArray[row];
}

bool AtViewController::isEverybodyRow(qint64 row) const
{
    // On an empty list the last index is -1, which the first test keeps from matching row -1.
    return row >= 0 && row == m_atArray.size() - 1;
}

void AtViewController::clickAtTableViewCell(qint64 row)
{
    if (row < 0 || row >= m_atArray.size())
        return;
    // The selection rule is repeated here, as a click arrives by its own path through atDelegate.
    if (isEverybodyRow(row) && !m_isCanAtAll)
        return;
    NotificationCenter::defaultCenter().post(QString::fromUtf8(kClickNotification), {},
                                             {{QStringLiteral("num"), row}});
}

int AtViewController::numberOfRowsInTableView(TableView*)
{
    return int(m_atArray.size());
}

double AtViewController::tableViewHeightOfRow(TableView*, int)
{
    return kRowHeight;
}

QWidget* AtViewController::tableViewViewForRow(TableView* tableView, int row)
{
    const QString identifier = QString::fromUtf8(kCellIdentifier);
    auto* cell = qobject_cast<AtCellView*>(tableView->makeViewWithIdentifier(identifier, this));
    if (!cell) {
        cell = new AtCellView(QRect(0, 0, 100, kRowHeight));
        TableView::setIdentifier(cell, identifier);
    }
    const AppUserPtr member = memberAtRow(row);
    // Cells are reused, so text, count and background are set anew each time; otherwise a former
    // everybody cell would keep its gray and its count.
    cell->nameLable->setText(member ? member->nickName : QString());
    cell->remainCount->hide();
    cell->setBackgroundColor(Qt::transparent);
    if (isEverybodyRow(row)) {
        if (!m_isCanAtAll)
            cell->setBackgroundColor(QColor(128, 128, 128, 90));
        cell->setCount(m_remainCount);
        cell->remainCount->show();
    }
    return cell;
}

bool AtViewController::tableViewShouldSelectRow(TableView*, int row)
{
    return !(isEverybodyRow(row) && !m_isCanAtAll);
}

void AtViewController::tableViewDidAddRowViewForRow(TableView*, TableRowView* rowView, int)
{
    rowView->setSelectionColor(QColor(Qt::gray));
}
