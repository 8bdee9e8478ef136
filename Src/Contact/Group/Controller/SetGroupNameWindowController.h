#pragma once

#include <QtWidgets/QWidget>
#include <memory>

class AppGroup;
class QLabel;
class QLineEdit;
class QPushButton;
using AppGroupPtr = std::shared_ptr<AppGroup>;

// The content of the rename window: the new name of a custom or discussion group, checked here
// and sent to the server; the store, the caches and the open group views follow the server's yes.
class SetGroupNameViewController : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxLength = 20;

    explicit SetGroupNameViewController(QWidget* parent = nullptr);
    ~SetGroupNameViewController() override;

    // Keeps the group, clears the error line and titles the window by the group's type.
    void setMyGroup(const AppGroupPtr& group);
    // The name shown on the page, put into the field.
    void setGroupName(const QString& name);
    AppGroupPtr myGroup() const { return m_myGroup; }
    QString groupName() const { return m_groupName; }

    // The confirm button's action.
    void didChangeGroupName();
    // Typing: clears the error line and keeps the first 20 characters.
    void controlTextDidChange();

    QLineEdit* nameTextField() const { return m_nameTextField; }
    QLabel* tipsLab() const { return m_tipsLab; }
    QPushButton* confirmButton() const { return m_confirmButton; }

private:
    static void applyNewName(const QString& groupJid, const QString& name);

    AppGroupPtr m_myGroup;
    QString m_groupName;
    QLineEdit* m_nameTextField = nullptr;
    QLabel* m_tipsLab = nullptr;
    QPushButton* m_confirmButton = nullptr;
};

// The rename window; a group page makes it once and hands its content the group each time its
// rename button is pressed.
class SetGroupNameWindowController : public QWidget
{
    Q_OBJECT
public:
    explicit SetGroupNameWindowController(QWidget* parent = nullptr);
    ~SetGroupNameWindowController() override;

    SetGroupNameViewController* contentViewController() const { return m_content; }

    // Shown over the whole program until it closes (the contacts page), or as an ordinary window
    // (the chat page); either way centred over `over` when given.
    void showModal(QWidget* over = nullptr);
    void showWindow(QWidget* over = nullptr);
    // The close button: closes the window, which also ends a modal showing.
    void closeLogin();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Shown without a place of its own, it stands centred over the window it was opened from.
    void showEvent(QShowEvent* event) override;

private:
    void placeOver(QWidget* over);
    bool m_placed = false;

    SetGroupNameViewController* m_content = nullptr;
};
