#pragma once

#include <QtWidgets/QWidget>
#include <memory>

class AppImageView;
class AppUser;
class QLabel;
class QPushButton;

class ContactsCellDelegate
{
public:
    virtual ~ContactsCellDelegate() = default;
    virtual void didClickBtnRemove(const std::shared_ptr<AppUser>&) {}
};

// A row of the chosen-members list: avatar, name and the remove button.
class ContactsCell : public QWidget
{
    Q_OBJECT
public:
    explicit ContactsCell(QWidget* parent = nullptr);

    void showUser(const std::shared_ptr<AppUser>& user, int tag);
    // The remove button's action.
    void removeContacts();

    std::shared_ptr<AppUser> user;
    // Not owned; the list clears it when it goes away.
    ContactsCellDelegate* delegate = nullptr;
    AppImageView* imageView = nullptr;
    QLabel* textField = nullptr;
    QPushButton* removeButton = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
