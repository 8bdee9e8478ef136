#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

class AppImageView;
class ListNode;
class QLabel;

// The view of a section row: the open or closed arrow, the section's name and its count.
class ListHeaderCellView : public QWidget
{
    Q_OBJECT
public:
    explicit ListHeaderCellView(const QRect& frame, QWidget* parent = nullptr);

    void showUserData(const std::shared_ptr<ListNode>& node);
    // Flips the view's own open flag and its arrow.
    void setSpreadWithTreeNodeInfo(const std::shared_ptr<ListNode>& node);

    std::optional<QColor> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::optional<QColor> color);
    std::shared_ptr<ListNode> node() const { return m_node; }
    bool isSpread() const { return m_isSpread; }

    AppImageView* arrowView = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* numLabel = nullptr;
    QList<QWidget*> listControls;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_line = nullptr;
    void showArrow();

    std::optional<QColor> m_backgroundColor;
    std::shared_ptr<ListNode> m_node;
    bool m_isSpread = false;
};
