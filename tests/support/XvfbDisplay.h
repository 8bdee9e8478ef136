#pragma once

#include <QtCore/QProcessEnvironment>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <memory>

class QImage;
class QProcess;

// A private X server (Xvfb) on a display number of its own, for programs under test with real
// windows; real input events go to it through xdotool, and its screen can be saved as a picture.
class XvfbDisplay
{
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Picks a free display number (from a hash of the program name and pid) and waits until the
    // server accepts connections.
    bool start(int timeoutMs = 10000);
    void stop();
    QString display() const { return m_display; }
    QString lastError() const { return m_lastError; }

    // The environment for a program that shows its windows here.
    QProcessEnvironment environment(QProcessEnvironment base) const;

    // Gives every character of `text` that the keyboard map lacks a spare key code of its own,
    // kept until stop(). Without it xdotool maps such a character for each key press and puts the
    // map back at once, and a busy program that reads the map late gets no character.
    bool mapCharacters(const QString& text);
    // Runs xdotool with these arguments; its standard output, trimmed. Empty on failure.
    QString xdotool(const QStringList& arguments, int timeoutMs = 5000) const;
    // The window ids whose name contains `name` (visible ones only).
    QStringList windowsNamed(const QString& name) const;
    QString windowName(const QString& windowId) const;
    // Top-left corner and size of a window on the screen.
    bool windowGeometry(const QString& windowId, int* x, int* y, int* width, int* height) const;
    // The smallest size the window asks the window manager for (its WM_NORMAL_HINTS); invalid
    // when it names none.
    QSize minimumSize(const QString& windowId) const;

    // Maps a plain window of this process over the given screen rectangle, on top of the
    // others; it stays until stop(). Its id, empty when it cannot.
    QString coverWithWindow(int x, int y, int width, int height);
    // Asks a window to close as a window manager does (WM_DELETE_WINDOW of WM_PROTOCOLS), as
    // when the user clicks its title bar's close button; false when it cannot be sent.
    bool requestClose(const QString& windowId) const;
    // Waits until the program whose window has the keyboard focus has handled every event sent
    // to it before (it has answered pings sent after them, or its window is gone); false when it
    // did not within the time or no window has the focus.
    bool waitUntilInputHandled(int timeoutMs = 10000) const;
    // Whether `upper` is stacked above `lower` among the top-level windows.
    bool isStackedAbove(const QString& upper, const QString& lower) const;

    // Saves the whole screen as PNG; false when it cannot.
    bool saveScreenshot(const QString& path) const;
    // Whether anything but the black root shows at that point of the screen (a window has
    // painted there).
    bool showsPixelAt(int x, int y) const;

    static bool isAvailable();

private:
    QImage screenImage() const;
    QString m_display;
    QString m_lastError;
    std::unique_ptr<QProcess> m_server;
    struct xcb_connection_t* m_cover = nullptr;
};
