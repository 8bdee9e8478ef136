#include "CardCellParts.h"

#include "Base/Tools/TextMeasure.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLabel.h"
#include "Message/Main/View/MessageLinkOpener.h"

#include <QtCore/QUrl>

namespace CardCellParts {

AppLabel* label(QWidget* parent, int size, const QColor& colour)
{
    auto* label = new AppLabel(parent);
    label->setFont(TextMeasure::systemFont(size));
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

QUrl openableUrl(const QString& link)
{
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

} // namespace CardCellParts
