#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

#include <memory>

class AppButton;
class AppLabel;
class AppMessage;
class AppView;
class ChatBaseCell;
class QUrl;
class QWidget;

// The pieces the card cells (article, group card, helper item) and the one-line hint rows are
// built from.
namespace CardCellParts {

// A borderless label of the system font of `size`, in `colour` when one is given.
AppLabel* label(QWidget* parent, int size, const QColor& colour = QColor());
// A borderless button with a link-coloured title.
AppButton* linkButton(QWidget* parent, const QString& title, int size,
                      const QColor& colour = QColor(12, 104, 211));
// A one-point rule of `colour` that starts no drag.
AppView* rule(QWidget* parent, const QColor& colour);
// The address a card's link may open: absolute http or https with a host, or a mail address;
// invalid for anything else, which then opens nothing.
QUrl openableUrl(const QString& link);
// Opens `link` in the browser when it is openable; false, with nothing opened, when it is not
// or the desktop could not open it (then an alert over `window` says so; the caller logs it, so
// the log names the cell).
bool openLink(const QString& link, QWidget* window);
// Hands `sender`, tagged with the cell's row, to the cell's listener to forward the message.
void forward(const ChatBaseCell& cell, AppButton* sender);

// The small grey rounded label of a hint row, its text centred.
AppLabel* hintLabel(QWidget* parent);
// The hint label's width for `text`: the text on one line and 5 points each side.
int hintLabelWidth(const QString& text);

} // namespace CardCellParts
