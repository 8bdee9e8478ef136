#pragma once

#include <QtWidgets/QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// The custom-group form: the group's name and whether joining needs the owner's approval. A valid
// name hands both to the create-group window in custom-group mode, where the members are picked.
class SetUpCustomGroupViewController : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxNameLength = 20;

    explicit SetUpCustomGroupViewController(QWidget* parent = nullptr);

    // Each time the form is about to be shown: an empty name, approval needed.
    void viewWillAppear();

    void needVerifyAction(QPushButton* sender);
    void noVerifyAction(QPushButton* sender);
    void submitBtnAction();
    void controlTextDidChange();

    QLineEdit* customGroupNameTF = nullptr;
    QPushButton* needVerifyBtn = nullptr;
    QPushButton* noVerifyBtn = nullptr;
    QLabel* tipsLabel = nullptr;
    QPushButton* submitBtn = nullptr;
    // 1 when joining needs the owner's approval, 0 when not.
    qint64 auditType = 1;
};
