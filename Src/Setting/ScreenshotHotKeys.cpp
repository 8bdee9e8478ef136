/*
 * Keeps two global hot keys, both starting a screen capture, in step with the stored settings.
 * Until setShortcut has run, the setters only store; after it, they store and then bind the key
 * concerned again. Binding reads the settings back instead of taking the new value as an argument,
 * so the value must be stored first.
 */
#include "Setting/ScreenshotHotKeys.h"

#include "Platform/UserDefaults.h"
#include "Snip/SnipManager.h"

namespace {

const QString HardcodedName = QStringLiteral("screenshot-fixed");
const QString CustomName = QStringLiteral("screenshot-custom");

// A switch that was never stored counts as on; only a stored value can turn it off.
bool switchOn(const char* key)
{
    const QString name = QString::fromLatin1(key);
    UserDefaults& defaults = UserDefaults::standard();
    return !defaults.contains(name) || defaults.boolForKey(name);
}

} // namespace

ScreenshotHotKeys& ScreenshotHotKeys::sharedInstance()
{
    static ScreenshotHotKeys* const shared = new ScreenshotHotKeys(GlobalHotKey::sharedInstance());
    return *shared;
}

ScreenshotHotKeys::ScreenshotHotKeys(GlobalHotKey& keys, QObject* parent)
    : QObject(parent), m_keys(keys)
{}

void ScreenshotHotKeys::playShortcutFeedback()
{
    SnipManager::sharedInstance().startCapture();
}

void ScreenshotHotKeys::setShortcut()
{
    if (m_setUp)
        return;
    // Set before the binding, so a slot of stateChanged that calls back in here returns at once.
    m_setUp = true;
    applyHardcoded();
    applyCustom();
}

bool ScreenshotHotKeys::hardcodedShortcutEnabled() const
{
    return switchOn(kHardcodedEnabledKey);
}

bool ScreenshotHotKeys::customShortcutEnabled() const
{
    return switchOn(kCustomEnabledKey);
}

// Portable text does not depend on the interface language; setCustomShortcut writes the same form.
QKeySequence ScreenshotHotKeys::customShortcut() const
{
    return QKeySequence::fromString(
        UserDefaults::standard().stringForKey(QString::fromLatin1(kCustomShortcutKey)),
        QKeySequence::PortableText);
}

void ScreenshotHotKeys::setHardcodedShortcutEnabled(bool enabled)
{
    UserDefaults::standard().setValue(QString::fromLatin1(kHardcodedEnabledKey), enabled);
    UserDefaults::standard().synchronize();
    if (m_setUp)
        applyHardcoded();
}

void ScreenshotHotKeys::setCustomShortcutEnabled(bool enabled)
{
    UserDefaults::standard().setValue(QString::fromLatin1(kCustomEnabledKey), enabled);
    UserDefaults::standard().synchronize();
    if (m_setUp)
        applyCustom();
}

void ScreenshotHotKeys::setCustomShortcut(const QKeySequence& sequence)
{
    // Only the first combination of a recording counts: a hot key is one press.
    const QKeySequence first = sequence.isEmpty() ? QKeySequence() : QKeySequence(sequence[0]);
    UserDefaults& defaults = UserDefaults::standard();
    // Recording Ctrl+A, Ctrl+B stores Ctrl+A; an empty recording removes the entry instead of
    // storing an empty text.
    if (first.isEmpty())
        defaults.removeObjectForKey(QString::fromLatin1(kCustomShortcutKey));
    else
        defaults.setValue(QString::fromLatin1(kCustomShortcutKey),
                          first.toString(QKeySequence::PortableText));
    defaults.synchronize();
    if (m_setUp)
        applyCustom();
}

void ScreenshotHotKeys::applyHardcoded()
{
    // The old binding goes first, under the same name: a key switched off stays unbound, one still
    // on is registered afresh.
    m_keys.unregisterHotKey(HardcodedName);
    m_hardcodedState = hardcodedShortcutEnabled()
                           ? m_keys.registerHotKey(HardcodedName, hardcodedShortcut(),
                                                   &ScreenshotHotKeys::playShortcutFeedback)
                           : GlobalHotKey::Result::Invalid;
    Q_EMIT stateChanged();
}

void ScreenshotHotKeys::applyCustom()
{
    // Unbound even when nothing follows, so a forgotten or switched-off shortcut stops working;
    // Invalid then stands for both cases.
    m_keys.unregisterHotKey(CustomName);
    const QKeySequence sequence = customShortcut();
    m_customState =
        customShortcutEnabled() && !sequence.isEmpty()
            ? m_keys.registerHotKey(CustomName, sequence, &ScreenshotHotKeys::playShortcutFeedback)
            : GlobalHotKey::Result::Invalid;
    Q_EMIT stateChanged();
}
