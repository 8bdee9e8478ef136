/*
 * Publishes one label in two places: a D-Bus signal for launchers and a prefix on a window's
 * title. setBadgeLabel() drives both, while setWindow() touches only the title. The unbadged title
 * is kept apart in m_baseTitle, so each new title is built from it and prefixes never pile up.
 */
#include "Platform/Widgets/DockBadge.h"

#include <QtDBus/QDBusMessage>
#include <QtWidgets/QWidget>

DockBadge::DockBadge(const QDBusConnection& bus, const QString& desktopId, QObject* parent)
    : QObject(parent), m_bus(bus), m_appUri(QStringLiteral("application://") + desktopId)
{}

qint64 DockBadge::countOf(const QString& label)
{
    // Eighteen digits always fit a qint64, so the conversion cannot overflow. "99+" stops at the
    // plus and gives 99.
    qsizetype digits = 0;
    while (digits < label.size() && digits < 18 && label.at(digits).isDigit())
        ++digits;
    return digits ? label.left(digits).toLongLong() : 0;
}

QString DockBadge::titleWithBadge(const QString& title, const QString& label)
{
    // The two-argument arg() replaces both places in one pass, so a "%1" inside a title stays as
    // it is.
    return label.isEmpty() ? title : QStringLiteral("(%1) %2").arg(label, title);
}

void DockBadge::setBadgeLabel(const QString& label)
{
    if (label == m_label)
        return;
    m_label = label;
    sendUpdate();
    applyTitle();
}

void DockBadge::setWindow(QWidget* window)
{
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (!window)
        return;
    m_baseTitle = window->windowTitle();
    // A title set by the window's owner becomes the new base of the badged title.
    connect(window, &QWidget::windowTitleChanged, this, [this](const QString& title) {
        // applyTitle() itself fires this signal; without the flag "(3) Chat" would be taken as the
        // base and become "(3) (3) Chat".
        if (m_settingTitle)
            return;
        m_baseTitle = title;
        applyTitle();
    });
    applyTitle();
}

void DockBadge::applyTitle()
{
    if (!m_window)
        return;
    m_settingTitle = true;
    m_window->setWindowTitle(titleWithBadge(m_baseTitle, m_label));
    m_settingTitle = false;
}

void DockBadge::sendUpdate()
{
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/tessel"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    const qint64 count = countOf(m_label);
    const QVariantMap properties{{QStringLiteral("count"), count},
                                 {QStringLiteral("count-visible"), !m_label.isEmpty()}};
    signal << m_appUri << properties;
    m_bus.send(signal);
}
