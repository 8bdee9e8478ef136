#pragma once

#include <QtCore/QRect>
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

// Where the text fields go under the header: their left edge, top and width.
struct Column
{
    int x = 0;
    int top = 0;
    int width = 0;
};
// Lays out the icon and caption at the top of `bubble` and the rule under them, inset more on
// the bubble's tail side (the right for the user's own); returns the column below the rule.
Column layoutHeader(const QRect& bubble, bool mine, AppImageView* icon, AppLabel* caption,
                    AppView* rule);

} // namespace HelperFeedbackParts
