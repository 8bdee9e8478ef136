#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

class AppView;
class NotificationObservers;
class QLabel;
class QLineEdit;
class QPushButton;

// The add-friend page of the organisation manager: finds the user registered with a mobile
// number and shows his person card, from which the friend request is made.
class SearchFriendViewController : public QWidget
{
    Q_OBJECT
public:
    explicit SearchFriendViewController(QWidget* parent = nullptr);
    ~SearchFriendViewController() override;

    void searchAction();
    void showHint(const QString& text);
    void addButtonAction();

    QLineEdit* searchTextField = nullptr;
    QPushButton* searchButton = nullptr;
    QLabel* hintLabel = nullptr;
    AppView* friendBackView = nullptr;

private:
    void textDidChange(const QString& text);
    void answered(const QString& mobile, bool ok, bool stored, const QString& errorCode);

    NotificationObservers* m_observers = nullptr;
    // Counts the searches, so that only the latest one's answer reaches the page.
    quint64 m_search = 0;
};
