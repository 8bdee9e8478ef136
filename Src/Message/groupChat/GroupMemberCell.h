#pragma once

#include <QtWidgets/QWidget>
#include <memory>

class AppImageView;
class AppUser;
class QLabel;

// One row of a group's member list: avatar (a default by sex), nick name, the owner or admin
// mark; members who are offline are dimmed (the owner and admins never are).
class GroupMemberCell : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;
    static constexpr char kIdentifier[] = "GroupMemberCell";

    explicit GroupMemberCell(const QRect& frame = QRect(0, 0, 149, kRowHeight),
                             QWidget* parent = nullptr);

    void showGroupMember(const std::shared_ptr<AppUser>& member, int groupType);

    qint64 cellTag() const { return m_cellTag; }
    void setCellTag(qint64 tag) { m_cellTag = tag; }
    QLabel* nameLabel() const { return m_nameLabel; }
    // "owner", "admin" or empty: which mark the row shows.
    QString mark() const { return m_mark; }
    bool isDimmed() const { return m_dimmed; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AppImageView* m_avatar = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_markLabel = nullptr;
    QString m_mark;
    bool m_dimmed = false;
    qint64 m_cellTag = 0;
};
