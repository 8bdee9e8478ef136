#pragma once

#include "Base/Views/AppView.h"

class AppImageView;
class QLabel;

// Shown in place of the create form to a user who may not create: an administrator already, or
// a member of ten organisations.
class CreatOrgTipsView : public AppView
{
    Q_OBJECT
public:
    CreatOrgTipsView(const QRect& frame, QWidget* parent);

    // A label that fits its text, placed by its left and bottom edge in the image view.
    QLabel* creatLabelWithStringValue(const QString& text, int x, int y, int h,
                                      const QColor& textColor);

    AppImageView* bgView = nullptr;
};
