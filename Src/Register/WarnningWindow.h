#pragma once

#include "Register/RegisterForm.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

class AppView;
class QLabel;
class QTimer;

// The notice that the new password was set; it counts 3 seconds down and closes itself.
class WarnningWindow : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kSeconds = 3;

    explicit WarnningWindow(QObject* parent = nullptr);
    ~WarnningWindow() override;

    void setForgetPWSucess();
    void closeBtn();
    void cancelTimer();

    FormWindow* window() const { return m_window; }
    QLabel* warnningLab() const { return m_warnningLab; }
    static qint64 counter();
    // One tick is a second; tests run the countdown faster.
    static void setTickIntervalMsForTesting(int ms);

private:
    void tick();
    void writeLabel();

    QPointer<FormWindow> m_window;
    AppView* m_BGView = nullptr;
    QLabel* m_warnningLab = nullptr;
    QTimer* m_timer = nullptr;
};
