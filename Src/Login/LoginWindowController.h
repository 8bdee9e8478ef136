#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <functional>
#include <memory>

class CompleteDataWindowController;

class AppButton;
class AppImageView;
class AppUser;
class AppView;
class NRButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class QWidget;
class LoginWindow;

// The login window: the first window of the application and the one it returns to after every
// sign-out. One instance for the process.
class LoginWindowController : public QObject
{
    Q_OBJECT
public:
    static LoginWindowController& shareInsdtance();

    // Window coordinates with the origin at the lower left, as the form is drawn.
    static constexpr QRect kRestingBoxFrame{49, 172, 202, 210};
    static constexpr QRect kLoggingInBoxFrame{49, 102, 202, 210};
    static constexpr int kPhoneMaxLength = 11;
    static constexpr int kPasswordMaxLength = 18;
    static constexpr int kWindowWidth = 300;
    static constexpr int kWindowHeight = 480;

    QWidget* window() const;
    void showWindow();

    // Outlets.
    QLineEdit* pNoTextField() const { return m_pNoTextField; }
    QLineEdit* pwdTextField() const { return m_pwdTextField; }
    QCheckBox* rembPwdBtn() const { return m_rembPwdBtn; }
    QCheckBox* autoLoginBtn() const { return m_autoLoginBtn; }
    QPushButton* loginButton() const { return m_loginButton; }
    QLabel* msgLab() const { return m_msgLab; }
    QLabel* loginingLab() const { return m_loginingLab; }
    AppImageView* accountImg() const { return m_accountImg; }
    QWidget* accountImgBox() const { return m_accountImgBox; }
    NRButton* userRegisterBtn() const { return m_userRegisterBtn; }
    NRButton* forgetPWBtn() const { return m_forgetPWBtn; }

    // The image name the login button shows now.
    QString loginButtonImageName() const { return m_loginButtonImage; }
    // The portrait box's frame in window coordinates, origin at the lower left.
    QRect accountImgBoxFrame() const;
    bool isLoggingIn() const { return m_loggingIn; }

    void checkTextFieldValue();
    void controlTextDidChange(QLineEdit* field);
    void rememberBtn(QObject* sender);
    void autoLoginBtn(QObject* sender);
    void loginBtn(QObject* sender);
    void userRegisterBtn(QObject* sender);
    void forgetPWBtn(QObject* sender);
    void Login();
    void showText(const QString& text);
    void isHidden(bool hidden);
    void animationWithBeginFrame(const QRect& begin, const QRect& end);
    void errorAnimationWithErrorText(const QString& text);
    void loginSucessChangeUI();
    void showMainWindow(QObject* sender);
    void logIn();
    CompleteDataWindowController* completeDataWindowController() const;
    void goToModifyProfile();
    void closeWindow();
    void changeHeadImg();
    void closeLogin();
    void logOut();

    // Puts the button back to rest with the disabled look (after a sign-out with a text).
    void setLoginButtonDisabled();
    // The portrait of no account (after the local data were cleared).
    void showDefaultPortrait();

    // Whether the servers can be reached; the shared reachability monitor unless replaced.
    void setReachabilityCheck(std::function<bool()> check);

    ~LoginWindowController() override;

private:
    LoginWindowController();
    void windowDidLoad();
    void awakeFromNib();
    void setWindowUI();
    void buildForm();
    void restoreButton();
    void setButtonImage(const QString& name);
    void loadPortrait(const QString& portrait);
    QRect toWindowRect(const QRect& bottomLeftFrame) const;
    bool reachable() const;
    // The end of the data pull after a sign-in at the form: "YES", "NO" or "Suspend".
    void pullFinished(const QString& outcome, const QString& account);

    QPointer<LoginWindow> m_window;
    bool m_placed = false;
    AppView* m_backgroundView = nullptr;
    QLineEdit* m_pNoTextField = nullptr;
    QLineEdit* m_pwdTextField = nullptr;
    QCheckBox* m_rembPwdBtn = nullptr;
    QCheckBox* m_autoLoginBtn = nullptr;
    QPushButton* m_loginButton = nullptr;
    QLabel* m_msgLab = nullptr;
    QLabel* m_loginingLab = nullptr;
    AppImageView* m_accountImg = nullptr;
    QWidget* m_accountImgBox = nullptr;
    NRButton* m_userRegisterBtn = nullptr;
    NRButton* m_forgetPWBtn = nullptr;
    QPointer<QPropertyAnimation> m_animation;

    std::shared_ptr<AppUser> m_appUser;
    QString m_userNo;
    QString m_userPassword;
    QString m_loginButtonImage;
    bool m_loggingIn = false;
    // A log-in that started at the login button (or its automatic run) copies the form into
    // the signed-in record; the "LogIn" path keeps the record registration built.
    bool m_formLogin = false;
    quint64 m_attempt = 0;
    // The server asked for the profile to be completed: that window carries the sign-in on.
    bool m_profileHandOver = false;
    // The profile-completion form of the sign-in that asked for one.
    QPointer<CompleteDataWindowController> m_completeDataWindowController;
    std::function<bool()> m_reachabilityCheck;
    QList<quint64> m_observers;
};
