#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QLabel;
class QPropertyAnimation;

// The notice that this version is the newest: one window for the process, laid over whichever
// about window asks for it, centred on it and faded in.
class NBNoUpgradeWindowController : public QWidget
{
    Q_OBJECT
public:
    static NBNoUpgradeWindowController& shared();
    static void noUpgradeWithWindow(QWidget* window);

    QLabel* upgradeInfoTextView() const { return m_upgradeInfoTextView; }
    QWidget* parentWindow() const { return m_parentWindow; }
    void showWindow();
    void cancelButtonDown();

private:
    NBNoUpgradeWindowController();

    QLabel* m_upgradeInfoTextView = nullptr;
    QPointer<QWidget> m_parentWindow;
    QPropertyAnimation* m_fade = nullptr;
};
