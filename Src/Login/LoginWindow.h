#pragma once

#include <QtWidgets/QWidget>
#include <functional>

// The login window itself. A close from the window's own button goes to `onUserClose`; windows
// closed by the program are only hidden.
class LoginWindow : public QWidget
{
    Q_OBJECT
public:
    explicit LoginWindow(QWidget* parent = nullptr);

    void setUserCloseHandler(std::function<void()> handler) { m_onUserClose = std::move(handler); }
    // While set, the window takes no input (the portrait animation blocks it).
    void setInputBlocked(bool blocked) { m_inputBlocked = blocked; }
    bool isInputBlocked() const { return m_inputBlocked; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_onUserClose;
    bool m_inputBlocked = false;
};
