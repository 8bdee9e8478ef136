/*
 * Routes chosen URL schemes to xdg-open and reports failures later. install() registers one
 * launcher, open() starts a process for each URL, and the process's signals lead either to cleanup
 * alone or to cleanup and an alert.
 */
#include "Base/Views/DesktopLauncher.h"

#include "Base/Views/DesktopOpener.h"
#include "Base/Views/WindowHelpers.h"
#include "Platform/Log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace {

QPointer<QWidget> g_alertWindow;

void reportFailure(const QUrl& url, QWidget* window)
{
    TLOG_WARN(QStringLiteral("the desktop could not open a %1 address")
                  .arg(url.isLocalFile() ? QStringLiteral("file") : url.scheme()));
    WindowHelpers::showAlertViewAndMessageText(DesktopOpener::failureText(url), window);
}

} // namespace

DesktopLauncher::AlertOver::AlertOver(QWidget* window) : m_previous(g_alertWindow)
{
    // The previous window is saved first, so nested scopes restore it in reverse order.
    g_alertWindow = window;
}

DesktopLauncher::AlertOver::~AlertOver()
{
    g_alertWindow = m_previous;
}

DesktopLauncher::DesktopLauncher(const QString& opener)
    : QObject(QCoreApplication::instance()), m_opener(opener)
{}

void DesktopLauncher::install()
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return;
    auto* launcher = new DesktopLauncher(opener);
    // The slot is found by its name as a string, so renaming open() has to change this too.
    for (const char* scheme : {"file", "http", "https", "mailto", "tel", "ftp"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), launcher, "open");
}

void DesktopLauncher::open(const QUrl& url)
{
    // The opener may wait for the program it started: its answer comes later.
    auto* process = new QProcess(this);
    process->setProgram(m_opener);
    process->setArguments(
        {url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Chosen now because the AlertOver scope has usually ended when the process finishes; the
    // guarded pointer turns null if the window is destroyed meanwhile.
    const QPointer<QWidget> window(g_alertWindow ? g_alertWindow.data()
                                                 : QApplication::activeWindow());
    connect(process, &QProcess::finished, this,
            [process, url, window](int code, QProcess::ExitStatus status) {
                process->deleteLater();
                if (status != QProcess::NormalExit || code != 0)
                    reportFailure(url, window.data());
            });
    connect(process, &QProcess::errorOccurred, this,
            [process, url, window](QProcess::ProcessError error) {
                // A crash also emits finished, which reports it; a failed start does not, so only
                // that case is handled here and no failure alerts twice.
                if (error != QProcess::FailedToStart)
                    return;
                process->deleteLater();
                reportFailure(url, window.data());
            });
    process->start();
}
