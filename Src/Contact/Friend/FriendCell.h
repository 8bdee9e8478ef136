#pragma once

#include <QtWidgets/QWidget>
#include <memory>

class AppImageView;
class AppUser;
class AppView;
class QLabel;

// A friend's row: avatar with presence dot, name and the "未激活" badge.
class FriendCell : public QWidget
{
    Q_OBJECT
public:
    explicit FriendCell(const QRect& frame, QWidget* parent = nullptr);

    void showUserData(const std::shared_ptr<AppUser>& user);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    std::shared_ptr<AppUser> cellUser;
    QList<QWidget*> listControls;
    AppImageView* headView = nullptr;
    QLabel* nameLabel = nullptr;
    AppImageView* statusImg = nullptr;
    AppView* isActiveView = nullptr;
    // The presence picture shown; empty when the dot shows none.
    QString statusImageName() const { return m_statusImageName; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_line = nullptr;
    QString m_statusImageName;
    int m_tag = 0;
};
