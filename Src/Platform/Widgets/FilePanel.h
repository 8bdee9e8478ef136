#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <functional>

class QFileDialog;
class QWidget;

// What the open and save panels share: a window-modal file dialog with a message, allowed file
// types (extensions without the dot) and a starting folder, answering OK or Cancel. Without a
// starting folder of its own a panel opens where the user last chose something, else in the home
// folder, never in the process's working folder.
class FilePanel : public QObject
{
    Q_OBJECT
public:
    static constexpr int ModalResponseCancel = 0;
    static constexpr int ModalResponseOK = 1;

    QString message;
    QString prompt;
    QStringList allowedFileTypes;
    QUrl directoryURL;

    // The handler is never called when the window goes away first.
    void beginSheetModalForWindow(QWidget* window, std::function<void(int)> completionHandler);
    int runModal();

    // The dialog while it is shown (for tests and for closing it from code).
    QFileDialog* dialog() const;

    // "*.jpg *.png" for {"jpg", "png"}; empty for no restriction.
    static QString nameFilter(const QStringList& types);

    // The setting that keeps the folder of the last choice.
    static QString lastDirectoryKey();
    // Where a panel without a starting folder opens.
    static QString startDirectory();

protected:
    explicit FilePanel(QObject* parent);
    ~FilePanel() override;

    virtual void configure(QFileDialog& dialog) = 0;
    virtual void takeResult(const QFileDialog& dialog) = 0;

private:
    QFileDialog* makeDialog(QWidget* parent);

    QPointer<QFileDialog> m_dialog;
};
