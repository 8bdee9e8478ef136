#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

// Stands in for the desktop's handlers of some address schemes while it lives: collects the
// addresses the program asks the desktop to open.
class UrlOpenRecorder : public QObject
{
    Q_OBJECT
public:
    explicit UrlOpenRecorder(const QStringList& schemes);
    ~UrlOpenRecorder() override;

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }

private:
    QStringList m_schemes;
};
