#pragma once

#include <QtCore/QList>
#include <QtWidgets/QDialog>
#include <functional>
#include <memory>

class AppGroup;
class AppUser;
class QLineEdit;
class QPushButton;

// The last step of a new discussion group: the proposed name, which the user may change, and the
// create request. The window closes as soon as the request is sent; the completion runs once,
// when the group lists have been pulled again after a create (with the group the server made,
// whose `addFaiedUsers` names the members it did not add) or at once after a failure.
class SetGroupTitleViewController : public QDialog
{
    Q_OBJECT
public:
    using Completion = std::function<void(bool ok, const std::shared_ptr<AppGroup>& group)>;

    explicit SetGroupTitleViewController(QWidget* parent = nullptr);

    void setListData(const QList<std::shared_ptr<AppUser>>& users) { listData = users; }
    void setMemberStr(const QString& items) { memberStr = items; }
    void setBlock(Completion completion) { block = std::move(completion); }
    void cancelBtn();
    void createBtn();

    QLineEdit* titleTextField = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* createButton = nullptr;
    QString memberStr;
    QList<std::shared_ptr<AppUser>> listData;
    Completion block;
};
