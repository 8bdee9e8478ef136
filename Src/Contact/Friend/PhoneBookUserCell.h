#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <memory>

class AppButton;
class AppImageView;
class AppPhoneUser;
class QLabel;

class PhoneBookUserCellDelegate
{
public:
    virtual ~PhoneBookUserCellDelegate() = default;
    virtual void phoneBookUserdidClickBtn(const std::shared_ptr<AppPhoneUser>&) {}
};

// A phone-book contact's row: avatar, phone-book name, the platform name, and the relation
// button that adds the contact as a friend or invites the number by SMS.
class PhoneBookUserCell : public QWidget
{
    Q_OBJECT
public:
    explicit PhoneBookUserCell(const QRect& frame, QWidget* parent = nullptr);

    void showUserData(const std::shared_ptr<AppPhoneUser>& contact);
    // The relation button's action: the request goes out and the row changes at once; a refused
    // request puts the contact's relation and the button back.
    void btnFunction();
    static void setButtonTitleColor(const QColor& color, AppButton* button);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    std::shared_ptr<AppPhoneUser> cellUser;
    PhoneBookUserCellDelegate* delegate = nullptr;
    QList<QWidget*> listControls;
    AppImageView* headView = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* subLabel = nullptr;
    AppButton* functionBtn = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_line = nullptr;
    void showRelation(quint64 relation);

    int m_tag = 0;
};
