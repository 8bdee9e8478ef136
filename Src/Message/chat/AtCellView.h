#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QLabel;

// A row of the mention picker: the member's nickname and, on the everybody row, the remaining
// count of mentions of everybody.
class AtCellView : public QWidget
{
    Q_OBJECT
public:
    explicit AtCellView(const QRect& frame, QWidget* parent = nullptr);

    QLabel* nameLable = nullptr;
    QLabel* remainCount = nullptr;

    qint64 count() const { return m_count; }
    // Shows "(剩余%ld次)" with the count.
    void setCount(qint64 count);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_count = 0;
    QColor m_backgroundColor;
};
