#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class BranchListBadgeView;
class QLabel;
class AppImageView;

// The row view of view-based lists, with outlets for a badge, a member text, a check mark and
// a presence picture. An attached badge sits at the right edge, centred vertically.
class BranchListTableCellView : public QWidget
{
    Q_OBJECT
public:
    explicit BranchListTableCellView(QWidget* parent = nullptr);

    QPointer<BranchListBadgeView> badgeView;
    QPointer<QLabel> groMbTextfield;
    QPointer<AppImageView> selectedImageView;
    QPointer<AppImageView> stateImageView;

    void layoutBadge();

protected:
    void resizeEvent(QResizeEvent* event) override;
};
