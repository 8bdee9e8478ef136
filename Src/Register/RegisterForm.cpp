/*
 * Holds helpers for the account forms: a request builder, a replaceable network check, field and
 * label helpers, and a window whose closing can be taken over.
 */
#include "Register/RegisterForm.h"

#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/RequestText.h"
#include "Base/Tools/Requests/TableRow.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Platform/Reachability.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace {

// Shared by reachable() and setReachabilityCheck(); as a local static it exists from its first
// use.
std::function<bool()>& reachabilityCheck()
{
    static std::function<bool()> check;
    return check;
}

} // namespace

namespace RegisterForm {

QString numberCheckIq(const QString& phone, const QString& requestId)
{
    const QString row = TableRow::row({phone}, nullptr);
    // Without a row there is nothing to ask, and the caller gets an empty string instead of a
    // request.
    if (row.isEmpty())
        return QString();
    return QStringLiteral("<iq type='get' from='%1' to = '%2' id='%3'><operate "
                          "xmlns='jabber:iq:group' app='profile' oper='get-user-name'><item><table>"
                          "<h>mobile</h>%4</table></item></operate></iq>")
        .arg(RequestText::escape(XMPPManager::sharedInstance().myJID()),
             RequestText::escape(URLCenter::groupService()), RequestText::escape(requestId), row);
}

bool reachable()
{
    // A check that was set takes the place of the real network state; setting an empty function
    // brings that back.
    if (reachabilityCheck())
        return reachabilityCheck()();
    return Reachability::sharedInstance().isReachable();
}

void setReachabilityCheck(std::function<bool()> check)
{
    reachabilityCheck() = std::move(check);
}

void cut(QLineEdit* field, int max)
{
    // With max 20, a text of 23 keeps its first 20 UTF-16 units. Shorter text is not set again,
    // since setText() would move the cursor to the end.
    if (field->text().size() > max)
        field->setText(field->text().left(max));
}

QLabel* messageLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("msgLab"));
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, MessageColor);
    label->setPalette(palette);
    return label;
}

} // namespace RegisterForm

FormWindow::FormWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
}

void FormWindow::closeEvent(QCloseEvent* event)
{
    // With a handler the window stays open and the handler decides what happens; hide() does not
    // pass through here.
    if (m_onClose) {
        event->ignore();
        m_onClose();
        return;
    }
    QWidget::closeEvent(event);
}
