#pragma once

#include <QtWidgets/QWidget>

// A dark rounded label: the capture's size tip.
class SimpleLabelView : public QWidget
{
    Q_OBJECT
public:
    explicit SimpleLabelView(QWidget* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};
