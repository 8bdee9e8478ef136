/*
 * Counts down on the button itself after a code is requested and blocks new starts until it ends.
 * The label doubles as state, since startCountdown() accepts only the two idle texts. The seconds
 * left are shared by all buttons, while each has its own timer, which is null when idle.
 */
#include "Register/VerifyButton.h"

#include "Platform/Log.h"
#include "Register/VerifyButtonDelegate.h"

#include <QtCore/QThread>
#include <QtCore/QTimer>

namespace {

int s_secondsLeft = VerifyButton::kSeconds;
int s_verifyTickMs = 1000;

} // namespace

VerifyButton::VerifyButton(QWidget* parent) : BorderGrBtn(parent)
{
    s_secondsLeft = kSeconds;
}

VerifyButton::~VerifyButton()
{
    cancelTimer();
}

int VerifyButton::secondsLeft()
{
    return s_secondsLeft;
}

void VerifyButton::setTickIntervalMsForTesting(int ms)
{
    // Zero or less restores 1000 ms; a running timer keeps its interval until the next
    // beginTimer().
    s_verifyTickMs = ms > 0 ? ms : 1000;
}

bool VerifyButton::isCounting() const
{
    return m_timer != nullptr;
}

void VerifyButton::beginTimer()
{
    s_secondsLeft = kSeconds;
    delete m_timer;
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(s_verifyTickMs);
    connect(m_timer, &QTimer::timeout, this, &VerifyButton::tick);
    m_timer->start();
}

bool VerifyButton::startCountdown()
{
    if (text() != QStringLiteral("获取验证码") && text() != QStringLiteral("重新获取"))
        return false;
    beginTimer();
    setText(QStringLiteral("剩余%1秒").arg(secondsLeft()));
    setEnabled(false);
    return true;
}

void VerifyButton::tick()
{
    TLOG_DEBUG(
        QStringLiteral("countdown tick on %1").arg(quintptr(QThread::currentThreadId()), 0, 16));
    // From 2, one tick shows 1; the next reaches 0, and the retry text replaces the count and
    // re-enables the button.
    --s_secondsLeft;
    setText(QStringLiteral("剩余%1秒").arg(s_secondsLeft));
    setEnabled(false);
    if (s_secondsLeft < 1) {
        cancelTimer();
        setText(QStringLiteral("重新获取"));
        setEnabled(true);
    }
}

void VerifyButton::cancelTimer()
{
    if (m_timer) {
        m_timer->stop();
        // tick() gets here from the timer's own signal, so deleting it directly would destroy the
        // sender while it is still emitting.
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    s_secondsLeft = kSeconds;
}

void VerifyButton::stopTimer()
{
    setEnabled(true);
    cancelTimer();
    setText(QStringLiteral("获取验证码"));
    if (m_delegate)
        m_delegate->wattingButton(this, nullptr);
}
