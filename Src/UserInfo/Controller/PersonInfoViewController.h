#pragma once

#include "UserInfo/Model/PersonInfoViewModel.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>
#include <memory>

class AppImageView;
class AppPhoneUser;
class AppUser;
class NBUserBase;
class MemberInfoUnionObject;
class MembershipCardBase;
class PersonInfoCell;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

// The person card: header (avatar, name, sex, age), a detail row with school and places, one
// card per organisation membership, and the actions that fit how the person relates to the
// signed-in user. A person shows at once from the store (pass 1) and again once his details
// were fetched (pass 2).
class PersonInfoViewController : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 436;
    static constexpr int kHeight = 586;

    // The kinds of `personInfoType`.
    enum Kind { NumberOnly = 0, Friend = 1, Other = 2, ToInvite = 4 };

    explicit PersonInfoViewController(QWidget* parent = nullptr);
    ~PersonInfoViewController() override;

    void refreshUserInfo(const std::shared_ptr<AppUser>& user);
    // A person record or a phone-book contact.
    void refreshUserInfo(const std::shared_ptr<NBUserBase>& record);
    // Shows a number alone: no request, no action changed.
    void loadPersonInfoUserWithPhone(const QString& phone, bool isAddress);

    std::shared_ptr<AppUser> appUser() const { return m_appUser; }
    std::shared_ptr<AppPhoneUser> phoneUser() const { return m_phoneUser; }
    int personInfoType() const { return m_personInfoType; }
    // The display pass last shown for the current person: 1 from the store, 2 after the fetch.
    int shownPass() const { return m_shownPass; }
    // True while the second pass waits for its moment.
    bool isSecondPassScheduled() const;
    // How long the last scheduled second pass waited after the fetch had finished.
    qint64 secondPassDelayMs() const { return m_secondPassDelayMs; }
    const QList<std::shared_ptr<MemberInfoUnionObject>>& dataArray() const { return m_dataArray; }
    // The detail table's rows: the detail row and the membership cards.
    int numberOfRows() const;
    // The membership cards under the detail row, in the order of `dataArray`.
    QList<MembershipCardBase*> memberCards() const { return m_memberCards; }

    QLabel* nickNameLabel() const { return m_nickNameLabel; }
    QLabel* ageLabel() const { return m_ageLabel; }
    QLabel* genderImage() const { return m_genderImage; }
    AppImageView* userImageView() const { return m_userImageView; }
    PersonInfoCell* detailCell() const { return m_detailCell; }
    QPushButton* sendMsgButton() const { return m_sendMsgButton; }
    QPushButton* sendSMSButton() const { return m_sendSMSButton; }
    QPushButton* addFriendButton() const { return m_addFriendButton; }
    QPushButton* inviteButton() const { return m_inviteButton; }

    void sendMsgAction();
    void sendSMSAction();
    void addFriendAction();
    void inviteAction();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void displayPass(int pass);
    void displayPhonePass();
    void changeUserView(const AppUser* user);
    void changePhoneUser(const AppPhoneUser& contact);
    void refreshPersonButtonInfoWith(const std::shared_ptr<AppPhoneUser>& contact);
    void postPhoneUserTitle();
    void openConversation(const QString& jid);
    void startDetails(const QString& profileId);
    void refreshAppuserButtonInfoWith(bool show, bool isFriend);
    void hideAllButtons();
    void placeButton(QPushButton* button, int rightInset);
    void reloadDetailTable();
    void detailsFinished(quint64 generation, PersonInfoViewModel::Outcome outcome);
    void getHelperInfo();
    // Pass 2 after as long again as the fetch took, and at least half a second.
    void scheduleSecondPass(quint64 generation);
    void refreshChatList();

    PersonInfoViewModel m_viewModel;
    std::shared_ptr<AppUser> m_userBase;
    std::shared_ptr<AppUser> m_appUser;
    std::shared_ptr<AppPhoneUser> m_phoneUser;
    QString m_userPhone;
    quint64 m_buttonTitleObserver = 0;
    QList<std::shared_ptr<MemberInfoUnionObject>> m_dataArray;
    int m_personInfoType = NumberOnly;
    int m_shownPass = 0;
    QString m_friendRequestedTo;
    // Which person the answers in flight belong to: a late answer for another person is dropped.
    quint64 m_generation = 0;
    qint64 m_intervalMs = 0;
    qint64 m_secondPassAtMs = -1;
    qint64 m_secondPassDelayMs = 0;
    QTimer* m_secondPassTimer = nullptr;

    QWidget* m_personHeadView = nullptr;
    AppImageView* m_userImageView = nullptr;
    QLabel* m_nickNameLabel = nullptr;
    QLabel* m_genderImage = nullptr;
    QLabel* m_ageLabel = nullptr;
    QScrollArea* m_scrollView = nullptr;
    QWidget* m_detailTableView = nullptr;
    QVBoxLayout* m_rows = nullptr;
    PersonInfoCell* m_detailCell = nullptr;
    QList<MembershipCardBase*> m_memberCards;
    QPushButton* m_sendMsgButton = nullptr;
    QPushButton* m_sendSMSButton = nullptr;
    QPushButton* m_addFriendButton = nullptr;
    QPushButton* m_inviteButton = nullptr;
};
