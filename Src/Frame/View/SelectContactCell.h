#pragma once

#include <QtWidgets/QWidget>
#include <memory>

class AppGroup;
class AppImageView;
class AppUser;
class NBUserBase;
class QLabel;
class TableView;

// Registers the pictures of the picking rows (check marks, tab buttons); idempotent.
void initPickerResources();

// How a picking list hears from its rows. A pick returns whether the list took it.
class selectContactCellDelegate
{
public:
    virtual ~selectContactCellDelegate() = default;
    virtual bool didSelectUser(const std::shared_ptr<AppUser>&) { return true; }
    virtual void cancelSelectUser(const std::shared_ptr<AppUser>&) {}
};

// A row of every picking list: avatar, name and a check mark that a press toggles with the
// owning list's consent; or, in its additional form, the bare more-row "更多". A group row hands
// its list a user record copied from the group.
class SelectContactCell : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 35;

    explicit SelectContactCell(const QRect& frame, QWidget* parent = nullptr);
    // A row of `table` reused under `identifier`, or a new one of `frame`, answering `delegate`.
    static SelectContactCell* reuse(TableView* table, const QString& identifier, QObject* owner,
                                    const QRect& frame, selectContactCellDelegate* delegate);

    void showUserData(const std::shared_ptr<AppUser>& user, bool isAdditional);
    void showGroupData(const std::shared_ptr<AppGroup>& group, bool isAdditional);
    // The press: checks or unchecks with the list's consent.
    void selectUser();
    static std::shared_ptr<AppUser> convertUserFromGroup(const AppGroup& group);

    std::shared_ptr<NBUserBase> chatUser() const { return m_chatUser; }
    bool isSelected() const { return m_isSelected; }
    bool isSelectAble() const { return m_isSelectAble; }
    bool isAdditional() const { return m_isAdditional; }
    // Not owned; the list clears it when it goes away.
    void setDelegate(selectContactCellDelegate* delegate) { m_delegate = delegate; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    QString checkImageName() const { return m_checkName; }

    AppImageView* headView = nullptr;
    QLabel* nameLabel = nullptr;
    AppImageView* checkImage = nullptr;
    QLabel* checkMoreLabel = nullptr;
    QList<QWidget*> listControls;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setCheck(bool checked);
    void reset();
    void showRecord(const std::shared_ptr<NBUserBase>& record, const QString& portrait,
                    const QString& name);

    std::shared_ptr<NBUserBase> m_chatUser;
    selectContactCellDelegate* m_delegate = nullptr;
    QWidget* m_line = nullptr;
    QString m_checkName;
    bool m_isSelected = false;
    bool m_isAdditional = false;
    bool m_isSelectAble = true;
    int m_tag = 0;
};
