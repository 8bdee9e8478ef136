/*
 * Keeps two pages in a stack, index 0 for a person and index 1 for a group, each paired with a
 * callback in m_refresh that fills it. Both start as simple cards and can be replaced through
 * setPage(). To show a record, set baseUser first and then call selectTabViewItemAtIndex(), which
 * passes it to the matching callback. The panel starts hidden.
 */
#include "Search/SearchInfoView.h"

#include "Base/Model/AppGroup.h"
#include "Search/SearchInfoCard.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace {

// Captures the card as a raw pointer, which is why setPage() replaces the callback together with
// the page.
SearchInfoView::Refresh cardRefresh(SearchInfoCard* card)
{
    return [card](const std::shared_ptr<NBUserBase>& record) { card->showRecord(record); };
}

} // namespace

SearchInfoView::SearchInfoView(const QRect& frame, QWidget* parent) : QStackedWidget(parent)
{
    setGeometry(frame);
    setFrameShape(QFrame::NoFrame);
    for (int index : {0, 1}) {
        auto* card = new SearchInfoCard;
        card->setObjectName(index == 0 ? QStringLiteral("personInfo")
                                       : QStringLiteral("groupInfo"));
        insertWidget(index, card);
        m_refresh[index] = cardRefresh(card);
    }
    hide();
}

// Removing the old page shifts later ones down, and inserting at the same index restores the
// numbering: replacing page 0 moves the group page to 0 and then back to 1. The stack takes
// ownership of the new page, while the old one is deleted once control returns to the event loop.
void SearchInfoView::setPage(int index, QWidget* page, Refresh refresh)
{
    QWidget* old = widget(index);
    page->setObjectName(old->objectName());
    removeWidget(old);
    old->deleteLater();
    insertWidget(index, page);
    m_refresh[index] = std::move(refresh);
}

void SearchInfoView::setPersonInfoPage(QWidget* page, Refresh refreshUserInfo)
{
    setPage(0, page, std::move(refreshUserInfo));
}

void SearchInfoView::setGroupInfoPage(QWidget* page, Refresh refresh)
{
    setPage(1, page, std::move(refresh));
}

void SearchInfoView::selectTabViewItemAtIndex(int index)
{
    if (index < 0 || index >= count())
        return;
    setCurrentIndex(index);
    // The page to refresh follows the type of baseUser, not `index`: a group refreshes page 1,
    // anything else, null included, page 0.
    const int page = std::dynamic_pointer_cast<AppGroup>(baseUser) ? 1 : 0;
    if (m_refresh[page])
        m_refresh[page](baseUser);
}

void SearchInfoView::paintEvent(QPaintEvent* event)
{
    if (backgroundColor) {
        QPainter painter(this);
        painter.fillRect(rect(), *backgroundColor);
    }
    QStackedWidget::paintEvent(event);
}

void SearchInfoView::mousePressEvent(QMouseEvent* event)
{
    // A click on the background stays here.
    event->accept();
}
