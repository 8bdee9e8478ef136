#pragma once

#include <QtWidgets/QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The feedback window: the user writes a suggestion of 1 to 500 characters and sends it to the
// platform's feedback service; the window closes as soon as it is sent.
class NBFeedBackController : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxLength = 500;

    // One window for the process; every call empties the text and the counter.
    static NBFeedBackController& shareInsdtance();

    QPlainTextEdit* feedBackTextView() const { return m_feedBackTextView; }
    QPushButton* sendFeedBackButton() const { return m_sendFeedBackButton; }
    QPushButton* cancelFeedBackButton() const { return m_cancelFeedBackButton; }
    QLabel* wordNumberLabel() const { return m_wordNumberLabel; }
    QLabel* alertLabel() const { return m_alertLabel; }

    void sendAction();
    void cancelAction();
    void clearData();
    void controlTextDidChange();

    // The add-feedback request. The text goes as character data: the row's last column may hold
    // anything, commas and "]]>" included.
    static QString feedbackIQ(const QString& requestId, const QString& myJid, const QString& domain,
                              const QString& profileId, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NBFeedBackController();
    void getSuggestion(const QString& text);

    QPlainTextEdit* m_feedBackTextView = nullptr;
    QPushButton* m_sendFeedBackButton = nullptr;
    QPushButton* m_cancelFeedBackButton = nullptr;
    QLabel* m_wordNumberLabel = nullptr;
    QLabel* m_alertLabel = nullptr;
    bool m_cutting = false;
};
