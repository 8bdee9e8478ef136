#pragma once

#include "Contact/ContactPage.h"
#include "Contact/Friend/PhoneBookUserCell.h"
#include "Contact/ListTableView.h"
#include "Platform/Signal.h"

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>
#include <memory>
#include <vector>

class AppUser;
class NotificationObservers;
class QMenu;

// The friends page of the contacts tab: the phone book (closed at first) and the friends (open),
// each in letter-section order. Friends open in a conversation or are deleted from the context
// menu; phone-book contacts are added or invited with their row's button.
class FriendViewController : public QWidget,
                             public ListTableCellDelegate,
                             public PhoneBookUserCellDelegate,
                             public ContactPage
{
    Q_OBJECT
public:
    explicit FriendViewController(QWidget* parent = nullptr);
    ~FriendViewController() override;

    void viewDidLoad();
    // Reads the friends and the phone book again and shows them from scratch. The store is read
    // off the main thread; the rows change when the answer is back.
    void reloadData() override;
    void forgetSelection() override;
    void commandDataAndparseDataWithallData(const ListRows& rows);
    void parseData();
    void setListDataWithArray(const ListRows& rows);
    // The cached friends changed.
    void reloadDataWithFriend();
    // The phone book was uploaded: its relations are asked for again.
    void getRelationFromServer();
    void updateFriendData();
    // A contact's presence changed: his row, if in sight, is drawn again.
    void refreshStatusRow(const QString& jid);
    // The person card changed a contact's relation; the contact is found by number.
    void changeBtnTitle(const std::shared_ptr<AppPhoneUser>& contact);

    void didRightMouseRow(qint64 row) override;
    void cellClick(const ListRow& row) override;
    QWidget* treeTableView(ListTableView* list, qint64 row, const ListRows& rows) override;
    void phoneBookUserdidClickBtn(const std::shared_ptr<AppPhoneUser>& contact) override;

    QMenu* showMenu();
    void sendMsg();
    void deleteFriend();

    ListTableView* friendTable = nullptr;
    ListRows data;
    ListRows addDataArray;
    QList<std::shared_ptr<AppUser>> friendsData;
    QList<std::shared_ptr<AppPhoneUser>> phoneData;
    QList<ListRow> listFriends;
    QList<ListRow> listPhoneBooks;
    QList<QList<std::shared_ptr<ChineseString>>> phoneAbcSort;
    QStringList sectionHeadsKeys;
    qint64 rightRow = -1;

    // True once the last reload or rebuild has shown its rows.
    bool isSettled() const { return m_pending == 0; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Reads the stored contacts off the main thread, then rebuilds on it.
    void rebuild(bool full);
    ListRow rightClickedRow() const;

    std::unique_ptr<NotificationObservers> m_observers;
    std::vector<Disposable> m_subscriptions;
    QMenu* m_menu = nullptr;
    QString m_phoneBookAnchor;
    // The profile the relations were last asked for.
    QString m_askedProfile;
    quint64 m_generation = 0;
    int m_pending = 0;
    bool m_fullPending = false;
};
