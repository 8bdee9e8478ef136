#pragma once

#include <QtWidgets/QWidget>

class AppImageView;
class QLabel;
class QPushButton;

// What a list of removable entries answers when one entry's delete button is clicked.
class DeleteUserDelegate
{
public:
    virtual ~DeleteUserDelegate() = default;
    // Optional: answersDeleteUser() says whether the list takes it.
    virtual bool answersDeleteUser() const { return false; }
    virtual void deleteUser(qint64 index) { (void)index; }
};

// One entry of such a list: avatar, nickname and a delete button that reports its index.
class SingleInfoViewController : public QWidget
{
    Q_OBJECT
public:
    explicit SingleInfoViewController(QWidget* parent = nullptr);

    void deleteAction();

    AppImageView* nickImageView() const { return m_nickImageView; }
    QLabel* nickTextField() const { return m_nickTextField; }
    QPushButton* deleteBtn() const { return m_deleteBtn; }
    DeleteUserDelegate* delegate() const { return m_delegate; }
    // Not owned.
    void setDelegate(DeleteUserDelegate* delegate) { m_delegate = delegate; }
    qint64 index() const { return m_index; }
    void setIndex(qint64 index) { m_index = index; }

private:
    AppImageView* m_nickImageView = nullptr;
    QLabel* m_nickTextField = nullptr;
    QPushButton* m_deleteBtn = nullptr;
    DeleteUserDelegate* m_delegate = nullptr;
    qint64 m_index = 0;
};
