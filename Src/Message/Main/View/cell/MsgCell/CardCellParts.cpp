/*
 * Makes the ready-styled labels, buttons and rules that card cells place in their bubbles, and
 * carries out what those buttons do. Widgets are created under the caller's parent widget, which
 * owns them. Links pass through openableUrl before they reach the desktop, so the address check
 * and the opening cannot disagree.
 */
#include "CardCellParts.h"

#include "ChatBaseCell.h"
#include "MsgCellDelegate.h"

#include "Base/Tools/TextMeasure.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Base/Views/DesktopOpener.h"
#include "Message/Main/View/MessageLinkOpener.h"

#include <QtCore/QUrl>

#include <cmath>

namespace CardCellParts {

AppLabel* label(QWidget* parent, int size, const QColor& colour)
{
    auto* label = new AppLabel(parent);
    label->setFont(TextMeasure::systemFont(size));
    // The default QColor is invalid and leaves the label's own palette alone.
    if (colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    return label;
}

AppButton* linkButton(QWidget* parent, const QString& title, int size, const QColor& colour)
{
    auto* button = new AppButton(parent);
    button->setBordered(false);
    button->setText(title);
    button->setFont(TextMeasure::systemFont(size));
    QPalette link = button->palette();
    link.setColor(QPalette::ButtonText, colour);
    button->setPalette(link);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

AppView* rule(QWidget* parent, const QColor& colour)
{
    auto* view = new AppView(parent);
    view->setCanDrag(false);
    view->setBackgroundColor(colour);
    return view;
}

QUrl openableUrl(const QString& link)
{
    // Blanks are trimmed first because strict parsing tolerates no stray characters.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return QUrl();
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return MessageLinkOpener::urlForEmail(url.path());
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !url.host().isEmpty())
        return url;
    return QUrl();
}

bool openLink(const QString& link, QWidget* window)
{
    const QUrl url = openableUrl(link);
    if (!url.isValid())
        return false;
    return DesktopOpener::open(url, window);
}

void forward(const ChatBaseCell& cell, AppButton* sender)
{
    // Tagged at click time, before the listener runs, because a reused cell may have changed rows.
    sender->setTag(int(cell.cellTag()));
    if (MsgCellDelegate* listener = cell.delegate())
        listener->messageForwardingDown(sender);
}

AppLabel* hintLabel(QWidget* parent)
{
    auto* label = new AppLabel(parent);
    label->setFont(TextMeasure::systemFont(12));
    label->setAlignment(Qt::AlignCenter);
    // The label's own fill, clipped to its rounded corners.
    label->setStyleSheet(QStringLiteral(
        "QLabel { color: rgb(85,85,85); background: rgb(214,214,214); border-radius: 4px; }"));
    return label;
}

int hintLabelWidth(const QString& text)
{
    // The 12 must match hintLabel's font size. A measured 43.2 becomes 44, then 54 with the
    // margins.
    return int(std::ceil(TextMeasure::getRowWidth(text, 12, 1e6, 20))) + 10;
}

} // namespace CardCellParts
