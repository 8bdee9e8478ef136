#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

class AppButton;
class AppLabel;
class QUrl;
class QWidget;

// The pieces the article and group-card cells are both built from.
namespace CardCellParts {

// A borderless label of the system font of `size`, in `colour` when one is given.
AppLabel* label(QWidget* parent, int size, const QColor& colour = QColor());
// A borderless button with a link-coloured title.
AppButton* linkButton(QWidget* parent, const QString& title, int size,
                      const QColor& colour = QColor(12, 104, 211));
// The address a card's link may open: absolute http or https with a host, or a mail address;
// invalid for anything else, which then opens nothing.
QUrl openableUrl(const QString& link);

} // namespace CardCellParts
