#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

class QWidget;

// Takes the addresses the program hands to the desktop and runs the desktop's own opener for
// each, without waiting for it; when the opener gives up (nothing takes the file, the address or
// the file is gone) an alert names what could not be opened.
class DesktopLauncher : public QObject
{
    Q_OBJECT
public:
    // From now on the schemes the program opens go through the launcher; without the desktop's
    // opener on the path nothing changes.
    static void install();

    // While one lives, an opener's failure is shown over that window.
    class AlertOver
    {
    public:
        explicit AlertOver(QWidget* window);
        ~AlertOver();
        AlertOver(const AlertOver&) = delete;
        AlertOver& operator=(const AlertOver&) = delete;

    private:
        QPointer<QWidget> m_previous;
    };

public Q_SLOTS:
    void open(const QUrl& url);

private:
    explicit DesktopLauncher(const QString& opener);
    QString m_opener;
};
