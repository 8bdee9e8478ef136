/*
 * Shows the top row of a message list as a text button that gives way to a spinner while older
 * messages are awaited. A click runs loadInfo() and then refresh(), which waits out the spinner
 * time and calls the delegate held at that moment. The history flag decides whether a click gets
 * that far, so replace() sets both the flag and the delegate before it returns the new header.
 */
#include "HeaderCell.h"

#include "RefreshDelegate.h"
#include "cell/MsgCell/ProgressIndicator.h"

#include "Base/Tools/TextMeasure.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/LayoutItemBuilder.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>

HeaderCell::HeaderCell(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    // A hidden widget gets its resize event just before it is shown, so resizeEvent() finds the
    // button and the spinner already created.
    setGeometry(frame);
    setAction(QStringLiteral("loadInfo:"), [this](AppButton* sender) { loadInfo(sender); });
    // A frame 400 wide puts the button at x 120; resizeEvent() later replaces this geometry.
    const QString item =
        QStringLiteral("btnText;%1;5;150;18;loadInfo:;;查看更多消息").arg(frame.width() / 2.0 - 80);
    LayoutItemBuilder::createControls(this, m_listControls, {item}, this);
    m_textBtn = m_listControls.isEmpty() ? nullptr : qobject_cast<AppButton*>(m_listControls[0]);
    if (!m_textBtn) {
        m_textBtn = new AppButton(this);
        m_textBtn->setText(QStringLiteral("查看更多消息"));
        m_textBtn->addTarget([this](AppButton* sender) { loadInfo(sender); });
    }
    m_textBtn->setBordered(false);
    m_textBtn->setFont(TextMeasure::systemFont(12));
    QPalette blue = m_textBtn->palette();
    blue.setColor(QPalette::ButtonText, QColor(51, 124, 240));
    m_textBtn->setPalette(blue);
    m_textBtn->setCursor(Qt::PointingHandCursor);
    m_progress = new ProgressIndicator(this);
    m_progress->hide();
}

HeaderCell* HeaderCell::replace(QPointer<HeaderCell>& current, int width, bool haveHistory,
                                RefreshDelegate* list)
{
    // The old header may still have a spinner timer running; with its delegate cleared, the timer
    // ends without calling the list.
    if (current)
        current->setRefreshDelegate(nullptr);
    auto* header = new HeaderCell(QRect(0, 0, width, kHeight));
    current = header;
    header->setRefreshDelegate(list);
    header->setIsHaveHistory(haveHistory);
    if (!haveHistory)
        header->showNoMoreHistory();
    return header;
}

void HeaderCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Centred, its edges 5 outside the cell's, as the list grows.
    m_textBtn->setGeometry(-5, -5, width() + 10, height() + 10);
    m_progress->setGeometry(width() / 2 - 8, (height() - 16) / 2, 16, 16);
}

void HeaderCell::loadInfo(AppButton*)
{
    refresh();
}

void HeaderCell::refresh()
{
    m_progress->hide();
    m_textBtn->show();
    if (!m_isHaveHistory)
        return;
    m_progress->show();
    m_progress->startAnimation();
    m_textBtn->hide();
    // The header is the timer's context object, so deleting it during the delay cancels the call.
    QTimer::singleShot(kSpinnerMs, this, [this] {
        m_progress->stopAnimation();
        m_progress->hide();
        if (m_refreshDelegate)
            m_refreshDelegate->refreshHistoryMessage();
    });
}

void HeaderCell::showNoMoreHistory()
{
    // With the flag false, refresh() returns before the spinner starts, so the button can stay
    // enabled.
    m_isHaveHistory = false;
    m_textBtn->setText(QStringLiteral("无更多历史消息"));
    m_textBtn->setFont(TextMeasure::systemFont(12));
    QPalette blue = m_textBtn->palette();
    blue.setColor(QPalette::ButtonText, QColor(51, 124, 240));
    m_textBtn->setPalette(blue);
    m_textBtn->setEnabled(true);
    m_progress->hide();
}

void HeaderCell::setBackgroundColor(std::optional<QColor> color)
{
    m_backgroundColor = color;
    update();
}

void HeaderCell::paintEvent(QPaintEvent*)
{
    if (m_backgroundColor) {
        QPainter painter(this);
        painter.fillRect(rect(), *m_backgroundColor);
    }
}
