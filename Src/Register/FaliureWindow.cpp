/*
 * Builds one small notice window up front and reuses it: each public report sets its text and
 * brings it forward, and the button only hides it.
 */
#include "Register/FaliureWindow.h"

#include "Base/Views/AppView.h"
#include "Register/RegisterForm.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

FaliureWindow::FaliureWindow(QObject* parent) : QObject(parent)
{
    // Created without a parent, so the destructor has to delete it; the view, label and button are
    // deleted along with it.
    auto* window = new FormWindow;
    m_window = window;
    window->setObjectName(QStringLiteral("FaliureWindow"));
    window->setWindowTitle(QStringLiteral("Tessel"));
    window->setFixedSize(300, 140);
    m_BGView = new AppView(window);
    m_BGView->setGeometry(0, 0, 300, 140);
    m_BGView->setBackgroundColor(Qt::white);
    m_faliureLabel = new QLabel(m_BGView);
    m_faliureLabel->setObjectName(QStringLiteral("faliureLabel"));
    m_faliureLabel->setGeometry(10, 30, 280, 30);
    m_faliureLabel->setAlignment(Qt::AlignCenter);
    QPalette palette = m_faliureLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    m_faliureLabel->setPalette(palette);
    m_button = new QPushButton(QStringLiteral("确定"), m_BGView);
    m_button->setObjectName(QStringLiteral("closeBtn"));
    m_button->setGeometry(110, 85, 80, 28);
    connect(m_button, &QPushButton::clicked, this, &FaliureWindow::closeBtn);
}

FaliureWindow::~FaliureWindow()
{
    delete m_window.data();
}

// The text is replaced before showing, so a notice already on screen changes in place instead of
// opening a second one.
void FaliureWindow::showWithText(const QString& text)
{
    m_faliureLabel->setText(text);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void FaliureWindow::registerFaliure()
{
    showWithText(QStringLiteral("注册失败，请检查您的网络设置"));
}

void FaliureWindow::setForgetPWFaliure()
{
    showWithText(QStringLiteral("密码修改失败，请检查您的网络设置"));
}

void FaliureWindow::closeBtn()
{
    // Hiding keeps the window and its widgets for the next report.
    m_window->hide();
}
