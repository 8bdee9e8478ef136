#pragma once

#include "Base/Views/BorderGrBtn.h"

#include <QtCore/QPointer>

class QTimer;
class VerifyButtonDelegate;

// The SMS-code button: after its owner sent a code request it counts 60 seconds down, disabled,
// and then offers a new code. The seconds left are one value shared by every button.
class VerifyButton : public BorderGrBtn
{
    Q_OBJECT
public:
    static constexpr int kSeconds = 60;

    explicit VerifyButton(QWidget* parent = nullptr);
    ~VerifyButton() override;

    void beginTimer();
    // From "获取验证码" or "重新获取" only: starts the count-down, shown at once so that a second
    // press within the first second sends nothing. False when the button is already counting.
    bool startCountdown();
    void stopTimer();
    void cancelTimer();
    bool isCounting() const;

    VerifyButtonDelegate* delegate() const { return m_delegate; }
    void setDelegate(VerifyButtonDelegate* delegate) { m_delegate = delegate; }

    static int secondsLeft();
    // One tick is a second; tests run the countdown faster.
    static void setTickIntervalMsForTesting(int ms);

private:
    void tick();

    QTimer* m_timer = nullptr;
    VerifyButtonDelegate* m_delegate = nullptr;
};
