#pragma once

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

// The speaker of a voice bubble: still, or with its waves cycling while the clip plays. Drawn
// in code, facing left for others' clips and right for the user's own.
class VoiceSpeakerView : public QWidget
{
    Q_OBJECT
public:
    explicit VoiceSpeakerView(bool facingRight, QWidget* parent = nullptr);

    void setAnimating(bool on);
    bool isAnimating() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_facingRight = false;
    int m_waves = 3;
    QTimer m_timer;
};
