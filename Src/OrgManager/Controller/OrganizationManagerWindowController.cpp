/*
 * Wraps the organisation manager's pages in a frameless window of fixed size and shows it, either
 * freely or modal over another window. The window deletes itself once closed while the controller
 * may live on, so it is held through a guarded pointer that showing, modal running and destruction
 * test first. Closing goes through the sender's own top-level window instead of that pointer.
 */
#include "OrgManager/Controller/OrganizationManagerWindowController.h"

#include "Base/Views/WindowPlacement.h"
#include "OrgManager/Controller/OrganizationManagerViewController.h"
#include "Platform/Log.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// The manager's top-level window: no system title bar (the content's drag moves it), no
// minimise or zoom; it deletes itself once closed.
class OrgManagerWindow : public QWidget
{
public:
    OrgManagerWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    {
        setObjectName(QStringLiteral("OrgManager_ID"));
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("组织管理"));
        setFixedSize(OrganizationManagerWindowController::kWidth,
                     OrganizationManagerWindowController::kHeight);
    }
};

} // namespace

OrganizationManagerWindowController::OrganizationManagerWindowController()
{
    auto* window = new OrgManagerWindow;
    m_window = window;
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_content = new OrganizationManagerViewController(window);
    layout->addWidget(m_content);
    window->setMouseTracking(false);
    QPushButton* closeButton = m_content->closeBtn;
    connect(closeButton, &QPushButton::clicked, this, [this, closeButton] { close(closeButton); });
}

OrganizationManagerWindowController::~OrganizationManagerWindowController()
{
    // The pointer is already null when the user has closed the window, since closing deletes it.
    if (m_window)
        m_window->close();
}

OrganizationManagerViewController*
OrganizationManagerWindowController::contentViewController() const
{
    return m_content;
}

void OrganizationManagerWindowController::showWindow()
{
    if (!m_window)
        return;
    // Centred only while hidden, so asking again for an open window does not move it from where
    // the user dragged it.
    if (!m_window->isVisible()) {
        WindowPlacement::centerOn(m_window);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void OrganizationManagerWindowController::runModal(QWidget* above)
{
    if (!m_window)
        return;
    QWidget* owner = above ? above->window() : nullptr;
    if (owner && owner != m_window) {
        // setParent without flags would turn the window into an embedded child, so its flags are
        // read first and passed back. Reparenting also hides it, which is why showWindow comes
        // last.
        const Qt::WindowFlags flags = m_window->windowFlags();
        m_window->setParent(owner, flags);
        m_window->setWindowModality(Qt::WindowModal);
    } else {
        m_window->setWindowModality(Qt::ApplicationModal);
    }
    showWindow();
}

void OrganizationManagerWindowController::close(QWidget* sender)
{
    if (sender && sender->window())
        sender->window()->close();
}
