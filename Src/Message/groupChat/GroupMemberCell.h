#pragma once

#include <QtWidgets/QWidget>
#include <memory>

class AppImageView;
class AppUser;
class QLabel;

// One 30-point row of a group chat's member list: the role mark, the avatar (a default by sex
// until the member's portrait arrives) with the presence badge, and the nick name; an offline
// member's avatar is dimmed, a watch device's never is.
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

    AppImageView* roleMark() const { return m_roleMark; }
    AppImageView* headView() const { return m_headView; }
    AppImageView* statusImg() const { return m_statusImg; }
    QLabel* nameLabel() const { return m_nameLabel; }
    // The image names shown: the role mark ("" when hidden), the avatar's placeholder and the
    // presence badge.
    QString markName() const { return m_markName; }
    QString placeHolderName() const { return m_placeHolderName; }
    QString statusName() const { return m_statusName; }
    bool isDimmed() const;

    // The request tag of a member's avatar: distinct per member, so a late picture for a reused
    // row's former member is dropped.
    static qint64 avatarTag(const AppUser& member);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AppImageView* m_roleMark = nullptr;
    AppImageView* m_headView = nullptr;
    AppImageView* m_statusImg = nullptr;
    QLabel* m_nameLabel = nullptr;
    QString m_markName;
    QString m_placeHolderName;
    QString m_statusName;
    qint64 m_cellTag = 0;
};
