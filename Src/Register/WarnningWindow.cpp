/*
 * Shows the notice that the password was changed and hides it when the countdown ends, the button
 * is pressed or the user closes it. All three ways end in cancelTimer(), which also restores the
 * full count for the next showing. The count is static to this file, so instances share it.
 */
#include "Register/WarnningWindow.h"

#include "Base/Views/AppView.h"
#include "Register/RegisterForm.h"

#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

qint64 s_counter = WarnningWindow::kSeconds;
int s_tickMs = 1000;

} // namespace

qint64 WarnningWindow::counter()
{
    return s_counter;
}

void WarnningWindow::setTickIntervalMsForTesting(int ms)
{
    // Zero and negative values fall back to one second. A timer already running keeps its
    // interval.
    s_tickMs = ms > 0 ? ms : 1000;
}

WarnningWindow::WarnningWindow(QObject* parent) : QObject(parent)
{
    auto* window = new FormWindow;
    m_window = window;
    window->setObjectName(QStringLiteral("WarnningWindow"));
    window->setWindowTitle(QStringLiteral("Tessel"));
    window->setFixedSize(300, 140);
    window->setUserCloseHandler([this] { cancelTimer(); });
    m_BGView = new AppView(window);
    m_BGView->setGeometry(0, 0, 300, 140);
    m_BGView->setBackgroundColor(Qt::white);
    m_warnningLab = new QLabel(m_BGView);
    m_warnningLab->setObjectName(QStringLiteral("warnningLab"));
    m_warnningLab->setGeometry(10, 30, 280, 30);
    m_warnningLab->setAlignment(Qt::AlignCenter);
    QPalette palette = m_warnningLab->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    m_warnningLab->setPalette(palette);
    auto* close = new QPushButton(QStringLiteral("确定"), m_BGView);
    close->setObjectName(QStringLiteral("closeBtn"));
    close->setGeometry(110, 85, 80, 28);
    connect(close, &QPushButton::clicked, this, &WarnningWindow::closeBtn);
}

WarnningWindow::~WarnningWindow()
{
    delete m_window.data();
}

void WarnningWindow::writeLabel()
{
    m_warnningLab->setText(QStringLiteral("密码修改成功，%1秒后自动关闭").arg(s_counter));
}

// Writes the label before the first tick, so 3 is seen at once and the ticks then write 2, 1 and
// 0. The old timer is deleted first, or a repeated call would leave two of them counting.
void WarnningWindow::setForgetPWSucess()
{
    m_window->show();
    m_window->raise();
    writeLabel();
    delete m_timer;
    m_timer = new QTimer(this);
    m_timer->setInterval(s_tickMs);
    connect(m_timer, &QTimer::timeout, this, &WarnningWindow::tick);
    m_timer->start();
}

void WarnningWindow::tick()
{
    --s_counter;
    writeLabel();
    if (s_counter <= 0)
        cancelTimer();
}

void WarnningWindow::cancelTimer()
{
    if (m_timer) {
        m_timer->stop();
        // tick() gets here from inside the timer's own signal, so the deletion has to wait for the
        // event loop.
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    s_counter = kSeconds;
    m_window->hide();
}

void WarnningWindow::closeBtn()
{
    cancelTimer();
}
