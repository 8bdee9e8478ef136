#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>
#include <memory>

class AppImageView;
class AppUser;
class Node;
class QLabel;
class QPushButton;

// What an organisation-tab row reports of its department check button.
class selectOrgMemberCellDelegate
{
public:
    virtual ~selectOrgMemberCellDelegate() = default;
    virtual void didSelectDept(const QList<std::shared_ptr<AppUser>>&) {}
    virtual void cancelSelectDept(const QList<std::shared_ptr<AppUser>>&) {}
};

// A row of the pickers' organisation tab: a department (open mark, name, member count) or a
// member (check mark, avatar, name), indented by its depth.
class SelectOrgMemberCell : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kIndentPerLevel = 14;

    SelectOrgMemberCell(const QRect& frame, qint64 selectType, QWidget* parent = nullptr);

    void showUserData(const std::shared_ptr<Node>& node);
    // Flips the check mark and writes it into the node.
    void setCheckStatus();
    void setSpreadWithTreeNodeInfo(const std::shared_ptr<Node>& node);
    void selectDept();

    std::shared_ptr<Node> node() const { return m_node; }
    // Not owned; the tab clears it when it goes away.
    void setDelegate(selectOrgMemberCellDelegate* delegate) { m_delegate = delegate; }
    qint64 selectType() const { return m_selectType; }
    bool isSpread() const { return m_isSpread; }
    bool isChecked() const { return m_isChecked; }
    QString checkImageName() const { return m_checkName; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    AppImageView* arrowView = nullptr;
    AppImageView* headView = nullptr;
    QLabel* nameLabel = nullptr;
    AppImageView* checkImage = nullptr;
    QLabel* numLabel = nullptr;
    QPushButton* deptCheckBtn = nullptr;
    QList<std::shared_ptr<AppUser>> selectUserArr;
    QList<QWidget*> listControls;

private:
    void showCheck(bool checked);
    static int screenWidth();

    std::shared_ptr<Node> m_node;
    selectOrgMemberCellDelegate* m_delegate = nullptr;
    QWidget* m_line = nullptr;
    QString m_checkName;
    qint64 m_selectType = 0;
    bool m_isSpread = false;
    bool m_isChecked = false;
    int m_tag = 0;
};
