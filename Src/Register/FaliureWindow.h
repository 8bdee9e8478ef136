/*
 * Declares a reusable notice window with two fixed failure messages, both shown through one
 * private method.
 */
#pragma once

#include "Register/RegisterForm.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

class AppView;
class QLabel;
class QPushButton;

// The notice that an account was not created or a new password not set.
class FaliureWindow : public QObject
{
    Q_OBJECT
public:
    explicit FaliureWindow(QObject* parent = nullptr);
    ~FaliureWindow() override;

    void registerFaliure();
    void setForgetPWFaliure();
    void closeBtn();

    FormWindow* window() const { return m_window; }
    QLabel* faliureLabel() const { return m_faliureLabel; }
    QPushButton* button() const { return m_button; }

private:
    void showWithText(const QString& text);

    // Owned here although it is a QPointer, which turns null if the window is destroyed elsewhere.
    QPointer<FormWindow> m_window;
    // This view and the two widgets below live inside the window and are not deleted separately.
    AppView* m_BGView = nullptr;
    QLabel* m_faliureLabel = nullptr;
    QPushButton* m_button = nullptr;
};
