#pragma once

#include "Platform/Widgets/GlobalHotKey.h"

#include <QtCore/QObject>
#include <QtGui/QKeySequence>

// The two screenshot hot keys: the fixed Ctrl-F2 (the platform's Command-F2) behind
// "hardcodedShortcutEnabled", and the user's own recorded one ("customShortcut") behind
// "customShortcutEnabled". Both switches are on unless the user switched them off. A change made
// here is stored and bound at once; each binding's outcome is kept for the preferences pane.
class ScreenshotHotKeys : public QObject
{
    Q_OBJECT
public:
    static constexpr char kHardcodedEnabledKey[] = "hardcodedShortcutEnabled";
    static constexpr char kCustomEnabledKey[] = "customShortcutEnabled";
    static constexpr char kCustomShortcutKey[] = "customShortcut";

    static ScreenshotHotKeys& sharedInstance();
    // Another backend than the desktop's (tests).
    explicit ScreenshotHotKeys(GlobalHotKey& keys, QObject* parent = nullptr);

    static QKeySequence hardcodedShortcut() { return QKeySequence(Qt::CTRL | Qt::Key_F2); }

    // Binds both keys as the stored switches say; once per run, later calls change nothing.
    void setShortcut();
    bool isSetUp() const { return m_setUp; }

    bool hardcodedShortcutEnabled() const;
    bool customShortcutEnabled() const;
    QKeySequence customShortcut() const;
    void setHardcodedShortcutEnabled(bool enabled);
    void setCustomShortcutEnabled(bool enabled);
    // An empty sequence forgets the recorded shortcut.
    void setCustomShortcut(const QKeySequence& sequence);

    bool isAvailable() const { return m_keys.isAvailable(); }
    // The outcome of the last binding of each key; Invalid while it is switched off or unset.
    GlobalHotKey::Result hardcodedState() const { return m_hardcodedState; }
    GlobalHotKey::Result customState() const { return m_customState; }

    // Starts a screenshot; both keys run it.
    static void playShortcutFeedback();

Q_SIGNALS:
    void stateChanged();

private:
    void applyHardcoded();
    void applyCustom();

    GlobalHotKey& m_keys;
    bool m_setUp = false;
    GlobalHotKey::Result m_hardcodedState = GlobalHotKey::Result::Invalid;
    GlobalHotKey::Result m_customState = GlobalHotKey::Result::Invalid;
};
