#pragma once

#include <QtWidgets/QPushButton>
#include <optional>

// A button filled with a colour over its standard look.
class BorderGrBtn : public QPushButton
{
    Q_OBJECT
public:
    explicit BorderGrBtn(QWidget* parent = nullptr);

    // Windows that stand for an interface file call this once built: corners of radius 3.
    void awakeFromNib();
    double cornerRadius() const { return m_cornerRadius; }

    std::optional<QColor> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::optional<QColor> color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> m_backgroundColor;
    double m_cornerRadius = 0;
};
