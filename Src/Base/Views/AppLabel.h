#pragma once

#include <QtWidgets/QLabel>

// A label that is never edited and has no border. It can wrap by character and cut its last
// visible line short with an ellipsis.
class AppLabel : public QLabel
{
    Q_OBJECT
public:
    explicit AppLabel(QWidget* parent = nullptr);
    AppLabel(const QString& text, QWidget* parent);

    bool wrapsByCharacter() const { return m_wrapsByCharacter; }
    void setWrapsByCharacter(bool on);

    // The lines shown for `text` in `font` at `size`: wrapped anywhere, the last one that fits
    // ending in an ellipsis when text is left over.
    static QStringList visibleLines(const QString& text, const QFont& font, const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_wrapsByCharacter = false;
};
