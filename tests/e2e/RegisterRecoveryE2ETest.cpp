// ctest-label: e2e
// ctest-timeout: 180
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QProcess>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Registration and password recovery from the login window's links, typed as a person would,
// with the code the devserver texted.
class RegisterRecoveryE2ETest : public RealAppFixture
{
protected:
    // The login window, mapped and painted.
    QString loginWindow()
    {
        QString login;
        if (!waitUntil(
                [&] { return !(login = windowNamedExactly(QStringLiteral("Tessel"))).isEmpty(); },
                30000))
            return {};
        waitUntil(
            [&] {
                int x = 0, y = 0, width = 0, height = 0;
                return m_x.windowGeometry(login, &x, &y, &width, &height) &&
                       m_x.showsPixelAt(x + 150, y + 372);
            },
            20000);
        return login;
    }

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
};

TEST_F(RegisterRecoveryE2ETest, ADemoAccountResetsItsPasswordAndSignsInWithTheNewOne)
{
    const QString phone = QStringLiteral("13900000002");
    const QString password = QStringLiteral("reset2468");
    launch();
    ASSERT_TRUE(m_app->waitForStarted(5000));
    const QString login = loginWindow();
    ASSERT_FALSE(login.isEmpty());

    click(login, 230, 420);
    const QString verify = mappedWindow(QStringLiteral("忘记密码"));
    ASSERT_FALSE(verify.isEmpty()) << "the forgot-password link opens recovery";
    fill(verify, 56, phone);
    const QString code = askForCode(verify, phone);
    ASSERT_EQ(code.size(), 4);
    fill(verify, 106, code);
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
    waitUntil(
        [&] {
            int x = 0, y = 0, width = 0, height = 0;
            return m_x.windowGeometry(main, &x, &y, &width, &height) &&
                   m_x.showsPixelAt(x + 35, y + 120);
        },
        20000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-recovery-4-signed-in.png")));
}

TEST_F(RegisterRecoveryE2ETest, ANewNumberRegistersAndIsHandedOverToProfileCompletion)
{
    const QString phone = QStringLiteral("13755550301");
    const QString password = QStringLiteral("newbie135");
    launch();
    ASSERT_TRUE(m_app->waitForStarted(5000));
    const QString login = loginWindow();
    ASSERT_FALSE(login.isEmpty());

    click(login, 80, 420);
    const QString form = mappedWindow(QStringLiteral("注册"));
    ASSERT_FALSE(form.isEmpty()) << "the register link opens registration";
    fill(form, 56, phone);
    const QString code = askForCode(form, phone);
    ASSERT_EQ(code.size(), 4);
    fill(form, 106, code);
    fill(form, 156, password);
    fill(form, 206, password);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-register-1-form.png")));
    click(form, 180, 280);
    ASSERT_TRUE(waitUntil(
        [&] { return reported(QStringLiteral("account add-profile ") + phone) > 0; }, 15000));
    // Signed in with the new account: its profile is not complete, so the main window opens
    // under its grey cover and the forms go.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !m_x.windowsNamed(QStringLiteral(" - Tessel")).isEmpty() &&
                   windowNamedExactly(QStringLiteral("注册")).isEmpty();
        },
        30000));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-register-2-handed-over.png")));
}

} // namespace
