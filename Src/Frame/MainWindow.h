#pragma once

#include <QtWidgets/QMainWindow>
#include <functional>

// The main window itself. A close from the window system goes to `onUserClose` when one is set.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    void setUserCloseHandler(std::function<void()> handler) { m_onUserClose = std::move(handler); }

Q_SIGNALS:
    void fullScreenChanged(bool fullScreen);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::function<void()> m_onUserClose;
};
