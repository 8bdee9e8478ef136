#pragma once

#include <QtCore/QString>
#include <memory>

// A failed server request, read from the "error" element of an answer.
class AppError
{
public:
    QString code;
    QString errorString;
    QString status;
    QString text;
    qint64 succesSstatus = 0;
};

using AppErrorPtr = std::shared_ptr<AppError>;
