#pragma once

#include <QtWidgets/QWidget>

class AppButton;
class QLabel;

// Told about clicks on the mention banner.
class GroupAtAlertDelegate
{
public:
    virtual ~GroupAtAlertDelegate() = default;
    virtual void groupAtAlertShow(AppButton* button) = 0;
    virtual void groupAtAlertCancel(AppButton* button) = 0;
};

// The banner across the top of a group's list naming an unseen message that mentions the user:
// a click jumps to it, the close button only hides the banner.
class GroupAtAlertView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 30;

    explicit GroupAtAlertView(const QRect& frame, QWidget* parent = nullptr);

    void configeAlert(const QString& text, qint64 msgId);
    void showAtBtnDown(AppButton* sender);
    void cancelAtBtnDown(AppButton* sender);

    QString text() const { return m_text; }
    qint64 msgId() const { return m_msgId; }
    void setMsgId(qint64 msgId) { m_msgId = msgId; }
    GroupAtAlertDelegate* delegate() const { return m_delegate; }
    // Not owned; the list clears it before it goes away.
    void setDelegate(GroupAtAlertDelegate* delegate) { m_delegate = delegate; }

    QLabel* textAtField() const { return m_textAtField; }
    AppButton* textButton() const { return m_textButton; }
    AppButton* cancelButton() const { return m_cancelButton; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutParts();

    qint64 m_msgId = 0;
    GroupAtAlertDelegate* m_delegate = nullptr;
    QString m_text;
    QLabel* m_textAtField = nullptr;
    AppButton* m_textButton = nullptr;
    AppButton* m_cancelButton = nullptr;
};
