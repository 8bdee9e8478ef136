#pragma once

#include <QtCore/QString>
#include <memory>

// A stock avatar of the file server's catalogue.
class HeadPhoto
{
public:
    QString urlStr;
    QString fileKey;
    bool isSelected = false;
};

using HeadPhotoPtr = std::shared_ptr<HeadPhoto>;
