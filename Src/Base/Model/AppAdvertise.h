#pragma once

#include <QtCore/QString>
#include <memory>

class AppAdvertise;
class XMLElement;
using AppAdvertisePtr = std::shared_ptr<AppAdvertise>;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// A banner.
class AppAdvertise
{
public:
    // From one "item" of the banner list.
    static AppAdvertisePtr initWithXML(const XMLElementPtr& item);

    QString adPicId;
    QString adUrl;
    QString forwardUrl;
    QString oper;
    int sortIndex = 0;
};
