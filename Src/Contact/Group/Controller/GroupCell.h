/*
 * A row widget that holds a shared reference to one group record, so whoever has the cell can get
 * back to its group through cellGroup, which returns null until a record has been set.
 */
#pragma once

#include <QtWidgets/QWidget>
#include <memory>

class AppGroup;
class AppImageView;
class QLabel;

// A row of the group list: the group's avatar, name and member count.
class GroupCell : public QWidget
{
    Q_OBJECT
public:
    explicit GroupCell(const QRect& frame, QWidget* parent = nullptr);

    void showUserData(const std::shared_ptr<AppGroup>& group);

    std::shared_ptr<AppGroup> cellGroup() const { return m_group; }
    AppImageView* headView = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* memberNumLabel = nullptr;
    QList<QWidget*> listControls;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCount();

    std::shared_ptr<AppGroup> m_group;
    QWidget* m_line = nullptr;
};
