#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

class QPushButton;
class QTextEdit;

// The upgrade offer: the description, the download address and the mode. Mode 0 is compulsory:
// both buttons end the program, the update button after opening the address. Any other mode is
// optional: cancelling only closes the window. Only an http or https address is ever opened.
class UpdateWindowController : public QWidget
{
    Q_OBJECT
public:
    explicit UpdateWindowController(QWidget* parent = nullptr);

    // Registers the window as the one the automatic upgrade check opens; once, at start-up.
    static void install();
    // A new offer window, over the main window and modal when `modal` is set (the main window
    // then lies under its grey cover until this one closes).
    static UpdateWindowController* openOffer(const QString& url, const QString& desc, int mode,
                                             bool modal);
    // What the automatic check does with an answer: the application centre's upgrade window
    // (`updateCtr`) is replaced by a new one for it, so at most one is open.
    static UpdateWindowController* replaceOffer(const QString& url, const QString& desc, int mode,
                                                bool modal);

    void updateUrl(const QString& url, const QString& desc, qint64 upgradeMode);

    QString url() const { return m_updateUrl; }
    qint64 modeType() const { return m_modeType; }
    QTextEdit* textView() const { return m_textView; }
    QPushButton* updateBtn() const { return m_updateBtn; }
    QPushButton* cancelBtn() const { return m_cancelBtn; }

    void update();
    void cancelUpdate();

    // The address is opened only when it is an http or https address with a host.
    static bool isOpenableAddress(const QString& url);
    // Ends the program; tests replace it.
    static void setTerminator(std::function<void()> terminate);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void terminate();
    // Closes a window that a newer answer replaces: never the end of the program, and the
    // main window's cover stays when `keepCover` is set (the new window covers it).
    void retire(bool keepCover);

    QString m_updateUrl;
    qint64 m_modeType = 1;
    bool m_coversMainWindow = false;
    bool m_ending = false;
    QTextEdit* m_textView = nullptr;
    QPushButton* m_updateBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
};
