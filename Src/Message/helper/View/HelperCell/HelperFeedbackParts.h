#pragma once

#include <QtCore/QString>

class AppImageView;
class AppLabel;
class AppView;
class QWidget;

// What the feedback and the reply cells share: the header, the rule, the text fields and how a
// text is measured.
namespace HelperFeedbackParts {

// 20 for a text of one line (at most 427 wide in the 12-point system font), else its height
// wrapped at 427.
double textHeight(const QString& text);

AppImageView* icon(QWidget* parent);
AppLabel* caption(QWidget* parent, const QString& text);
AppView* rule(QWidget* parent);
AppLabel* textField(QWidget* parent, bool grey = false);

} // namespace HelperFeedbackParts
