#pragma once

#include "Base/Views/AppView.h"

// What the organisation search shows before it has results: the other ways of joining.
class SearchOrgTipsView : public AppView
{
    Q_OBJECT
public:
    SearchOrgTipsView(const QRect& frame, QWidget* parent);
};
