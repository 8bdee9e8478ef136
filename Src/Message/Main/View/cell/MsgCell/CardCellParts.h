#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

class AppButton;
class AppLabel;
class QWidget;

// The pieces the article and group-card cells are both built from.
namespace CardCellParts {

// A borderless label of the system font of `size`, in `colour` when one is given.
AppLabel* label(QWidget* parent, int size, const QColor& colour = QColor());
// A borderless button with a link-coloured title.
AppButton* linkButton(QWidget* parent, const QString& title, int size);

} // namespace CardCellParts
