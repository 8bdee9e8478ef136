#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

class AppImageView;
class AppView;
class Node;
class QLabel;

// One row of the organisation tree: a department (arrow, name, member count) or a member
// (avatar with presence dot, name, and a badge for an account not activated yet).
class OrganizationCell : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kIndentPerLevel = 14;

    explicit OrganizationCell(const QRect& frame, QWidget* parent = nullptr);

    void showUserData(const std::shared_ptr<Node>& node);
    void setSpreadWithTreeNodeInfo(const std::shared_ptr<Node>& node);

    std::optional<QColor> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::optional<QColor> color);
    std::shared_ptr<Node> node() const { return m_node; }
    bool isSpread() const { return m_isSpread; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // The presence picture shown; empty when the dot shows none.
    QString statusImageName() const { return m_statusImageName; }
    qreal headAlpha() const { return m_headAlpha; }

    AppImageView* arrowView = nullptr;
    AppImageView* headView = nullptr;
    AppImageView* statusImg = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* numLabel = nullptr;
    AppView* isActiveView = nullptr;
    QList<QWidget*> listControls;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_line = nullptr;
    void showArrow();
    void setHeadAlpha(qreal alpha);

    std::optional<QColor> m_backgroundColor;
    std::shared_ptr<Node> m_node;
    QString m_statusImageName;
    qreal m_headAlpha = 1;
    bool m_isSpread = false;
    int m_tag = 0;
    // Where a department row's name sits; a member row moves the label.
    int m_departmentNameTop = 0;
};
