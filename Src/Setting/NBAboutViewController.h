#pragma once

#include "Base/Views/AppViewController.h"

#include <QtCore/QPointer>

class QLabel;
class QPushButton;
#include "Setting/UpdateWindowController.h"

// The about pane: the version, the check for a newer one, the feedback window and the terms of
// service.
class NBAboutViewController : public AppViewController
{
    Q_OBJECT
public:
    explicit NBAboutViewController(QWidget* parent = nullptr);

    static constexpr char kCheckFailed[] = "检查更新失败，请查看当前网络状态";

    QLabel* versionTextField() const { return m_versionTextField; }
    QPushButton* updateAppButton() const { return m_updateAppButton; }
    QPushButton* feedbackButton() const { return m_feedbackButton; }
    QPushButton* agreementButton() const { return m_agreementButton; }
    QString currentViersion() const { return m_currentViersion; }
    UpdateWindowController* updateCtr() const { return m_updateCtr; }

    // The window the pane lives in; the notices are placed over it.
    QWidget* hostWindow() const { return m_window; }
    void setWindow(QWidget* window) { m_window = window; }

    void getCurrVersion();
    void updateAppAction();
    void feedbackAction();
    void agreementAction();

private:
    QLabel* m_versionTextField = nullptr;
    QPushButton* m_updateAppButton = nullptr;
    QPushButton* m_feedbackButton = nullptr;
    QPushButton* m_agreementButton = nullptr;
    QString m_currentViersion;
    QPointer<QWidget> m_window;
    QPointer<UpdateWindowController> m_updateCtr;
};
