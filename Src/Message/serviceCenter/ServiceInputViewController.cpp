/*
 * Names the service input pane and keeps the user it is given for chatUsr().
 */
#include "ServiceInputViewController.h"

ServiceInputViewController::ServiceInputViewController(QWidget* parent)
    : ChatBaseInputViewContrller(parent)
{
    setObjectName(QStringLiteral("ServiceInputViewController"));
}

void ServiceInputViewController::loadData(const AppUserPtr& user)
{
    m_chatUsr = user;
}
