#pragma once

#include "Base/Model/AppUser.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>
#include <memory>

class AppImageView;
class CompanyEditCell;
class MemberInfoUnionObject;
class MineEditHeaderView;
class MineShowHeaderView;
class NotificationObservers;
class SchoolCell;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The one window in which the signed-in user sees and edits his own profile: avatar, name, sex
// and age above; below, the personal fields and one card per organisation membership. "编辑"
// turns the rows editable; "保存" sends only what changed (the personal fields as one profile
// request, each membership field as its own request) and applies it to the store and the
// records once the server has taken all of it. A failed or timed-out save says so and changes
// nothing stored; the window stays in edit mode with the user's input.
class MineInfoEditViewControllor : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 460;
    static constexpr int kHeight = 620;

    static MineInfoEditViewControllor& shareInsdtance();

    // Always shows the signed-in user; the account is not used.
    void loadMineInfoUser(const QString& account);
    void refreshUserInfo(const QString& account);

    void setIsEdit(bool edit);
    bool isCanEdit() const { return m_isCanEdit; }
    void editAction() { setIsEdit(true); }
    void cancelAction() { setIsEdit(false); }
    void saveAction();
    // True while a save waits for the server.
    bool isSaving() const { return m_pending > 0; }

    AppUserPtr appUser() const { return m_appUser; }
    MineEditHeaderView* editTableHeaderView() const { return m_editHeader; }
    MineShowHeaderView* showTableHeaderView() const { return m_showHeader; }
    QList<CompanyEditCell*> companyEditCells() const { return m_editCells; }
    // The school cards of edit mode, whose teacher's office phone is editable.
    QList<SchoolCell*> schoolCells() const { return m_schoolCells; }
    // Every membership card shown, in the order of the memberships.
    QList<QWidget*> cardViews() const { return m_cardViews; }
    QPushButton* saveButton() const { return m_saveButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* editButton() const { return m_editButton; }
    AppImageView* headImage() const { return m_headImage; }
    QLabel* nameLabel() const { return m_nameLabel; }
    QLabel* ageLabel() const { return m_ageLabel; }

Q_SIGNALS:
    void windowClosed();
    // A save ended: every request was taken (true) or one failed (false).
    void saveFinished(bool ok);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MineInfoEditViewControllor();
    void changeUserView(const AppUser& user);
    void reloadTable();
    void changeHeadImg();
    void changeMineHeadImgBtn();
    void applyPersonal(const QList<QPair<QString, QString>>& fields);
    void requestDone(bool ok);

    AppUserPtr m_appUser;
    QList<std::shared_ptr<MemberInfoUnionObject>> m_dataArray;
    bool m_isCanEdit = false;
    int m_pending = 0;
    bool m_saveFailed = false;

    AppImageView* m_headImage;
    QLabel* m_nameLabel;
    QLabel* m_sexImage;
    QLabel* m_ageLabel;
    QPushButton* m_saveButton;
    QPushButton* m_cancelButton;
    QPushButton* m_editButton;
    QVBoxLayout* m_rows;
    MineEditHeaderView* m_editHeader;
    MineShowHeaderView* m_showHeader;
    QList<QWidget*> m_cardViews;
    QList<CompanyEditCell*> m_editCells;
    QList<SchoolCell*> m_schoolCells;
    NotificationObservers* m_observers;
};
