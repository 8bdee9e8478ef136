#pragma once

#include "Login/ShellServerFixture.h"
#include "Platform/Reachability.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

// The shell's devserver, with the reachability monitor pointed at it, and typing as a person does.
class RegisterFormFixture : public ShellServerFixture
{
protected:
    void SetUp() override
    {
        ShellServerFixture::SetUp();
        Reachability::sharedInstance().setTargets({server->address()});
    }

    static void key(QWidget* widget, int key, const QString& text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &release);
    }

    // Replaces the field's text keystroke by keystroke, so every edit reaches the form.
    static void type(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        key(field, Qt::Key_Backspace);
        for (QChar c : text)
            key(field, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A, QString(c));
    }

    static QString smsCode(const QString& phone)
    {
        const QString reply = server->command(QStringLiteral("sms-code ") + phone);
        return reply.startsWith(QStringLiteral("OK ")) ? reply.mid(3) : QString();
    }

    static qsizetype codesSent(const QString& phone)
    {
        return server->reportLines(QStringLiteral("account get-vc ") + phone).size();
    }

    // The code texted after `before` codes had been sent to the number; empty when none came.
    static QString nextCode(const QString& phone, qsizetype before)
    {
        if (!TestSupport::waitUntil([&] { return codesSent(phone) > before; }))
            return QString();
        return smsCode(phone);
    }

    // A four-digit code that is not the one the number was sent.
    static QString wrongCode(const QString& right)
    {
        return right == QLatin1String("1111") ? QStringLiteral("2222") : QStringLiteral("1111");
    }
};
