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
    // What the automatic check does with an offer: a new window, over the main window and modal
    // when `modal` is set (the main window then lies under its grey cover until this one closes).
    static UpdateWindowController* openOffer(const QString& url, const QString& desc, int mode,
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

    QString m_updateUrl;
    qint64 m_modeType = 1;
    bool m_coversMainWindow = false;
    bool m_ending = false;
    QTextEdit* m_textView = nullptr;
    QPushButton* m_updateBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
};
