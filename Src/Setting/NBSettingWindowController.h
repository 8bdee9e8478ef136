#pragma once

#include <QtWidgets/QWidget>

// A settings window: one pane in a window with only the close button. One window per kind is
// made on first use and kept for the process; closing it only hides it.
class NBSettingWindowController : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { About, Preferences, Account };

    static NBSettingWindowController& windowOf(Kind kind);
    // Shows the window of that kind, made on first use, in front.
    static void showWindow(Kind kind);

    QWidget* pane() const { return m_pane; }

private:
    NBSettingWindowController(const QString& title, QWidget* pane, QSize size);

    QWidget* m_pane = nullptr;
};
