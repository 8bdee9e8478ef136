#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <functional>

class QMessageBox;
class QWidget;

// An alert shown as a sheet of a window (window-modal) or on its own. Texts are shown as plain
// text, never as markup, since they often carry names and messages from the network.
class AlertSheet : public QObject
{
    Q_OBJECT
public:
    enum class Style { Warning, Informational, Critical };
    static constexpr int FirstButtonReturn = 1000;
    static constexpr int SecondButtonReturn = 1001;
    static constexpr int ThirdButtonReturn = 1002;

    // The title of an alert's only button, in the interface's language whatever Qt's own
    // translations say.
    static QString okButtonTitle() { return QStringLiteral("确定"); }

    explicit AlertSheet(QObject* parent = nullptr);
    ~AlertSheet() override;

    QString messageText;
    QString informativeText;
    Style alertStyle = Style::Warning;

    void addButtonWithTitle(const QString& title);
    QStringList buttonTitles() const { return m_buttons; }

    // The handler gets FirstButtonReturn + the button's position. It is never called when the
    // window goes away first.
    void beginSheetModalForWindow(QWidget* window, std::function<void(int)> completionHandler);
    int runModal();

    // The box while it is shown (for tests and for closing it from code).
    QMessageBox* messageBox() const;

private:
    QMessageBox* makeBox(QWidget* parent);
    static int responseOf(int buttonIndex) { return FirstButtonReturn + buttonIndex; }

    QStringList m_buttons;
    QPointer<QMessageBox> m_box;
};
