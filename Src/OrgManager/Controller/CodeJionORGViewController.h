#pragma once

#include "Base/Views/AppViewController.h"

#include <QtCore/QPointer>
#include <memory>

class AppOrganization;
class QLabel;
class QLineEdit;
class QPushButton;

// Joins an organisation that admits by invitation code.
class CodeJionORGViewController : public AppViewController
{
    Q_OBJECT
public:
    explicit CodeJionORGViewController(QWidget* parent = nullptr);

    // The organisation to join; its name is shown.
    void reloadData(const std::shared_ptr<AppOrganization>& org);
    void joinOrgBtn();
    void cancelOrgBtn();
    void joinORG(const QString& code, const QString& orgId);
    void showText(const QString& text);

    std::shared_ptr<AppOrganization> organization;
    QLabel* orgName = nullptr;
    QLineEdit* codeStrTextField = nullptr;
    QLabel* msgLab = nullptr;
    QPushButton* joinBtn = nullptr;
    QPushButton* cancelBtn = nullptr;

private:
    void joined();
    // Counts the attempts, so that only the latest one's answer reaches the page.
    quint64 m_attempt = 0;
};

// The join-by-code window: no title-bar buttons; it closes by its cancel button or a join.
class CodeJionORGWindowController : public QObject
{
    Q_OBJECT
public:
    CodeJionORGWindowController();
    ~CodeJionORGWindowController() override;

    QWidget* window() const { return m_window; }
    CodeJionORGViewController* contentViewController() const { return m_page; }
    void showWindow();

private:
    QPointer<QWidget> m_window;
    QPointer<CodeJionORGViewController> m_page;
};
