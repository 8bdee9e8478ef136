#pragma once

#include "Base/Tools/Connection/NBCommandBase.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QPair>

// "log-collection": the log files of a period are zipped and uploaded; the acknowledgement
// carries the archive's address or the error code.
class NBLogCollectionCommand : public NBCommandBase
{
public:
    explicit NBLogCollectionCommand(const XMLElementPtr& item);

    void executeWithCompleteHandle(CompleteHandle handle) override;

    // An element with the attributes and the text as its content, markup included.
    static XMLElementPtr cdataElementWithName(const QString& name,
                                              const QList<QPair<QString, QString>>& attributes,
                                              const QString& text);

    QString logLevel;
    // Invalid when the text did not parse as "yyyy-MM-dd HH:mm:ss" local time.
    QDateTime startTime;
    QDateTime endTime;
};
