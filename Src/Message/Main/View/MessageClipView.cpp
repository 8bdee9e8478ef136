/*
 * Turns an upward wheel movement at the top of a message table into a request for older messages.
 * The event filter on the table's viewport computes the position the wheel asks for, and
 * constrainScrollPoint() decides whether that counts as a pull and posts the notification. The
 * loading flag then blocks further requests until it is cleared.
 */
#include "MessageClipView.h"

#include "MessageTable.h"

#include "Platform/NotificationCenter.h"

#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollBar>

MessageClipView::MessageClipView(MessageTable* table, qint32 type)
    : QObject(table), m_table(table), m_type(type)
{
    table->viewport()->installEventFilter(this);
}

QString MessageClipView::infoForType(qint32 type)
{
    switch (type) {
    case Chat:
        return QStringLiteral("chatUser");
    case Group:
        return QStringLiteral("groupUser");
    case Helper:
        return QStringLiteral("helperUser");
    case Service:
        return QStringLiteral("service");
    case Notice:
        return QStringLiteral("relnotice");
    default:
        return QString();
    }
}

double MessageClipView::constrainScrollPoint(double proposedY)
{
    // The lower limit of 0 keeps the clamp range valid. With a maximum of 300, a proposed 500
    // gives 300 and -120 gives 0.
    const double maximum = std::max(0, m_table->verticalScrollBar()->maximum());
    const double allowed = std::clamp(proposedY, 0.0, maximum);
    if (proposedY < 0 && m_table->scrollOffset() <= 0 && m_table->firstVisibleRow() == 0 &&
        !m_isLoading) {
        // Set before the post, so a receiver that calls continueLoad() while being notified leaves
        // the flag cleared.
        m_isLoading = true;
        const QString info = infoForType(m_type);
        if (!info.isEmpty()) {
            NotificationCenter::defaultCenter().post(QStringLiteral("pullToRefresh"),
                                                     QVariant::fromValue<QObject*>(this),
                                                     {{QStringLiteral("info"), info}});
        }
    }
    return allowed;
}

bool MessageClipView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        // At offset 0 a delta of 120 proposes -120 and counts as a pull; at offset 50 it proposes
        // -70 but does not, as the table is not yet at its top.
        if (delta > 0)
            constrainScrollPoint(double(m_table->scrollOffset()) - delta);
    }
    return QObject::eventFilter(watched, event);
}
