/*
 * Declares the record for one service account and the shared pointers to it; the XML element is
 * only forward-declared, so including this header pulls in no XML code.
 */
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <memory>

class AppService;
class XMLElement;
using AppServicePtr = std::shared_ptr<AppService>;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// A service account.
class AppService
{
public:
    // From one "item" of the service list.
    static AppServicePtr initWithXML(const XMLElementPtr& item);

    QString serviceID;
    QString serviceJID;
    QString serviceName;
    QString forwardUrl;
    QString iconUrl;
    QString oper;
    int sortIndex = 0;
    // Left at its default by initWithXML.
    bool isUpdate = false;
    QList<QString> versionArray;
};
