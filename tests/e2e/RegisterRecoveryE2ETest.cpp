// ctest-label: e2e
// ctest-timeout: 180
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QProcess>
#include <algorithm>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Registration and password recovery from the login window's links, typed as a person would,
// with the code the devserver texted.
class RegisterRecoveryE2ETest : public RealAppFixture
{
protected:
    QString mappedWindow(const QString& name)
    {
        QString id;
        waitUntil(
            [&] {
                id = windowNamedExactly(name);
                int x = 0, y = 0, width = 0, height = 0;
                return !id.isEmpty() && m_x.windowGeometry(id, &x, &y, &width, &height) &&
                       width > 0;
            },
            20000);
        return id;
    }

    qsizetype reported(const QString& needle) { return m_server->reportLines(needle).size(); }

    // Presses the code button and returns the code texted for it.
    QString askForCode(const QString& window, const QString& phone)
    {
        const QString needle = QStringLiteral("account get-vc ") + phone;
        const qsizetype before = reported(needle);
        click(window, 275, 56);
        if (!waitUntil([&] { return reported(needle) > before; }, 15000))
            return {};
        const QString reply = m_server->command(QStringLiteral("sms-code ") + phone);
        return reply.startsWith(QStringLiteral("OK ")) ? reply.mid(3) : QString();
    }

    // One field of a form: a click into it, then the text.
    void fill(const QString& window, int y, const QString& text)
    {
        click(window, 180, y);
        key(QStringLiteral("ctrl+a"));
        key(QStringLiteral("BackSpace"));
        type(text);
    }

    // Follows the login window's link at `linkX` to the form named `title` and fills in the
    // phone and the code texted for it.
    void openWithCode(const QString& login, int linkX, const QString& title, const QString& phone,
                      QString* form)
    {
        click(login, linkX, 420);
        *form = mappedWindow(title);
        ASSERT_FALSE(form->isEmpty()) << "the login window's link opens " << title.toStdString();
        fill(*form, 56, phone);
        const QString code = askForCode(*form, phone);
        ASSERT_EQ(code.size(), 4);
        fill(*form, 106, code);
    }

    // From the login window through the registration form to the account the server made.
    void registerThroughTheForm(const QString& login, const QString& phone, const QString& password,
                                const QString& shot)
    {
        QString form;
        openWithCode(login, 80, QStringLiteral("注册"), phone, &form);
        ASSERT_FALSE(HasFatalFailure());
        fill(form, 156, password);
        fill(form, 206, password);
        m_x.saveScreenshot(screenshotPath(shot));
        click(form, 180, 280);
        ASSERT_TRUE(waitUntil(
            [&] { return reported(QStringLiteral("account add-profile ") + phone) > 0; }, 15000));
    }

    // The profile-completion form, mapped and painted; empty when it did not open.
    QString completionForm()
    {
        const QString complete = mappedWindow(QStringLiteral("完善资料"));
        if (complete.isEmpty())
            return {};
        waitForPaint(complete, 200, 53, 10000);
        return complete;
    }

    // Submits the folded form with a name; the main window whose title names him, or empty.
    QString completeWithName(const QString& complete, const QString& name, const QString& shot)
    {
        click(complete, 200, 53);
        type(name);
        m_x.saveScreenshot(screenshotPath(shot));
        click(complete, 300, 175);
        if (!waitUntil(
                [&] {
                    return reported(QStringLiteral("account modify-profile ")) > 0 &&
                           windowNamedExactly(QStringLiteral("完善资料")).isEmpty();
                },
                15000))
            return {};
        return mainWindowTitled(name, 20000);
    }

    // The mean lightness of a part of a window, 0 to 255; -1 when it cannot be seen.
    int lightness(const QString& window, const QRect& area) const
    {
        const QImage image = settled(window, area);
        if (image.isNull() || image.width() * image.height() == 0)
            return -1;
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                sum += qGray(image.pixel(x, y));
        }
        return int(sum / (image.width() * image.height()));
    }
};

TEST_F(RegisterRecoveryE2ETest, ADemoAccountResetsItsPasswordAndSignsInWithTheNewOne)
{
    const QString phone = QStringLiteral("13900000002");
    const QString password = QStringLiteral("reset2468");
    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    const QString login = loginWindow();
    ASSERT_FALSE(login.isEmpty());

    QString verify;
    openWithCode(login, 230, QStringLiteral("忘记密码"), phone, &verify);
    ASSERT_FALSE(HasFatalFailure());
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-recovery-1-code.png")));
    click(verify, 180, 184);

    const QString setPwd = mappedWindow(QStringLiteral("设置新密码"));
    ASSERT_FALSE(setPwd.isEmpty()) << "a confirmed code opens the new-password window";
    fill(setPwd, 56, password);
    fill(setPwd, 106, password);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-recovery-2-password.png")));
    click(setPwd, 180, 184);
    ASSERT_TRUE(waitUntil(
        [&] {
            return reported(QStringLiteral("account modify-profile 100002 profile-id+password")) >
                   0;
        },
        15000));
    ASSERT_TRUE(waitUntil(
        [&] { return windowNamedExactly(QStringLiteral("设置新密码")).isEmpty(); }, 10000));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-recovery-3-done.png")));

    const QString main = signInThroughLoginWindow(phone, password, QStringLiteral("李娜"));
    ASSERT_FALSE(main.isEmpty()) << "the new password signs in";
    waitForPaint(main, 35, 120, 20000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-recovery-4-signed-in.png")));
}

// The server names the new account registered at once: its data pull runs through, and the
// registration itself hands over to the profile form, whose submission lifts the cover.
TEST_F(RegisterRecoveryE2ETest, ANewAccountWhosePullRunsThroughGetsTheProfileFormFromRegistration)
{
    const QString phone = QStringLiteral("13755550302");
    const QString password = QStringLiteral("newbie246");
    ASSERT_EQ(m_server->command(QStringLiteral("register-login-status 3")), QStringLiteral("OK"));
    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    const QString login = loginWindow();
    ASSERT_FALSE(login.isEmpty());
    registerThroughTheForm(login, phone, password,
                           QStringLiteral("e2e-register-pulled-1-form.png"));
    ASSERT_FALSE(HasFatalFailure());
    // Signed in, the pull answered with a finished status; the main window opens under its
    // cover and the registration form goes.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList pulls =
                m_server->reportLines(QStringLiteral("org get-login-status "));
            return !pulls.isEmpty() && pulls.last().endsWith(QStringLiteral(" 3")) &&
                   !m_x.windowsNamed(QStringLiteral(" - Tessel")).isEmpty() &&
                   windowNamedExactly(QStringLiteral("注册")).isEmpty();
        },
        30000));
    const QString complete = completionForm();
    ASSERT_FALSE(complete.isEmpty()) << "registration opens the completion form above the cover";
    const QString covered = m_x.windowsNamed(QStringLiteral(" - Tessel")).value(0);
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(m_x.windowGeometry(covered, &x, &y, &width, &height));
    // The top right of the main window: beside the form, above the guide.
    const QRect beside(width - 160, 90, 140, 60);
    const int dimmed = lightness(covered, beside);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-register-pulled-2-form.png")));

    const QString main = completeWithName(complete, QStringLiteral("Pulled"),
                                          QStringLiteral("e2e-register-pulled-3-profile.png"));
    ASSERT_FALSE(main.isEmpty()) << "the completion signs in and the title names him";
    EXPECT_TRUE(waitUntil([&] { return lightness(main, beside) > dimmed + 30; }, 10000))
        << "the grey cover is lifted";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-register-pulled-4-done.png")));
}

TEST_F(RegisterRecoveryE2ETest, ANewNumberRegistersAndIsHandedOverToProfileCompletion)
{
    const QString phone = QStringLiteral("13755550301");
    const QString password = QStringLiteral("newbie135");
    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    const QString login = loginWindow();
    ASSERT_FALSE(login.isEmpty());

    registerThroughTheForm(login, phone, password, QStringLiteral("e2e-register-1-form.png"));
    ASSERT_FALSE(HasFatalFailure());
    // Signed in with the new account: its profile is not complete, so the main window opens
    // under its grey cover and the forms go.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !m_x.windowsNamed(QStringLiteral(" - Tessel")).isEmpty() &&
                   windowNamedExactly(QStringLiteral("注册")).isEmpty();
        },
        30000));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-register-2-handed-over.png")));

    // The profile-completion form stands above the cover; a name is all it needs.
    const QString complete = completionForm();
    ASSERT_FALSE(complete.isEmpty()) << "the completion form opens above the cover";
    // The optional part unfolds below the name and folds away again.
    click(complete, 80, 175);
    waitUntil(
        [&] {
            int x = 0, y = 0, width = 0, height = 0;
            return m_x.windowGeometry(complete, &x, &y, &width, &height) && height == 467;
        },
        10000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-register-3-profile-unfolded.png")));
    click(complete, 80, 432);
    waitUntil(
        [&] {
            int x = 0, y = 0, width = 0, height = 0;
            return m_x.windowGeometry(complete, &x, &y, &width, &height) && height == 210;
        },
        10000);
    // The completion is sent and its form goes; the sign-in finishes: the title names the new
    // person, the guide lies over the window.
    const QString main = completeWithName(complete, QStringLiteral("Newbie"),
                                          QStringLiteral("e2e-register-3-profile.png"));
    ASSERT_FALSE(main.isEmpty());
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(m_x.windowGeometry(main, &x, &y, &width, &height));
    // The guide's button stands 55 points above the window's lower edge, 480 from the left.
    waitUntil([&] { return m_x.showsPixelAt(x + 535, y + height - 81); }, 10000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-register-4-guide.png")));
    click(main, 535, height - 81);

    // Signing out through the account menu returns to the login window.
    click(main, 25, 10);
    key(QStringLiteral("Down"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    const QString again = loginWindow();
    ASSERT_FALSE(again.isEmpty()) << "signing out returns to the login window";
    click(again, 150, 238);
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("BackSpace"));
    click(again, 150, 276);
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("BackSpace"));
    // Pulls of a completed profile: the sign-in below adds one.
    auto completedPulls = [&] {
        const QStringList lines = m_server->reportLines(QStringLiteral("org get-login-status "));
        return std::count_if(lines.begin(), lines.end(), [](const QString& line) {
            return line.endsWith(QStringLiteral(" 3"));
        });
    };
    const auto pullsBefore = completedPulls();
    const QString back = signInThroughLoginWindow(phone, password, QStringLiteral("Newbie"));
    ASSERT_FALSE(back.isEmpty()) << "the new password signs in again";
    EXPECT_TRUE(windowNamedExactly(QStringLiteral("完善资料")).isEmpty())
        << "a completed profile is not asked for again";
    EXPECT_TRUE(waitUntil([&] { return completedPulls() > pullsBefore; }, 15000))
        << "the second sign-in pulls the completed profile";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-register-5-signed-in-again.png")));
}

} // namespace
