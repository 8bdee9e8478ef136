#pragma once

#include <QtWidgets/QWidget>
#include <memory>

class AppError;
class AppGroup;
class AppImageView;
class QLabel;
class QPushButton;
using AppGroupPtr = std::shared_ptr<AppGroup>;

// The one group-card window of the process: the avatar, name and QR code of the group a card
// names, and a button that asks to join it or, for a member, opens its conversation. Each card
// shown replaces the group of the last one.
class GroupInfoWindowController : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kQRCodeSize = 272;

    // The window, made on first use, set up for `group`; the caller shows it.
    static GroupInfoWindowController& shareInsdtance(const AppGroupPtr& group);
    // Registers the window as the opener of group cards, at start-up.
    static void install();

    // The text a refused join shows for the server's error.
    static QString joinFailureText(const AppError& error);

    AppGroupPtr groupUser() const { return m_groupUser; }
    bool btnCreatGroupPressed() const { return m_btnCreatGroupPressed; }
    // Whether the signed-in user's groups hold the group shown, as last decided.
    bool isMember() const { return m_isMember; }

    AppImageView* groupHeadImage() const { return m_groupHeadImage; }
    QLabel* groupNameText() const { return m_groupNameText; }
    QLabel* groupNumberText() const { return m_groupNumberText; }
    QLabel* groupQRCodeImage() const { return m_groupQRCodeImage; }
    QPushButton* joinGroupButton() const { return m_joinGroupButton; }

    void joinGroupButtonDown();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    GroupInfoWindowController();

    void setupGroupCard(const AppGroupPtr& group);
    void showAvatarAndName();
    void decideMembership();
    void requestDetails();
    void joinGroup();
    void joinSucceeded(const QString& groupJid);
    void openConversation();

    AppGroupPtr m_groupUser;
    bool m_btnCreatGroupPressed = false;
    bool m_isMember = false;
    // Grows with every group shown: an answer about an earlier one changes nothing on screen.
    quint64 m_generation = 0;

    AppImageView* m_groupHeadImage = nullptr;
    QLabel* m_groupNameText = nullptr;
    QLabel* m_groupNumberText = nullptr;
    QLabel* m_groupQRCodeImage = nullptr;
    QPushButton* m_joinGroupButton = nullptr;
};
