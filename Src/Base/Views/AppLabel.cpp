/*
 * Draws a label either as a stock QLabel or with its own character wrapping, chosen by one flag.
 * In wrapping mode paintEvent asks visibleLines to cut the text for the current font and contents
 * area, then draws the strings one line spacing apart, so measuring and drawing must use the same
 * font.
 */
#include "Base/Views/AppLabel.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

AppLabel::AppLabel(QWidget* parent) : QLabel(parent)
{
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFrameShape(QFrame::NoFrame);
}

AppLabel::AppLabel(const QString& text, QWidget* parent) : AppLabel(parent)
{
    setText(text);
}

void AppLabel::setWrapsByCharacter(bool on)
{
    m_wrapsByCharacter = on;
    update();
}

QStringList AppLabel::visibleLines(const QString& text, const QFont& font, const QSize& size)
{
    // At least one line is kept however low the area is. A height of 50 with a line spacing of 16
    // gives int(3.125) = 3 lines.
    const QFontMetricsF metrics(font);
    const int maxLines = std::max(1, int(size.height() / metrics.lineSpacing()));
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(size.width());
        // The last line that fits takes all the remaining text, not just its own share, so that
        // elidedText can tell whether anything is left over. Text that fits comes back without an
        // ellipsis.
        if (lines.size() == maxLines - 1) {
            QString rest = text.mid(line.textStart());
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            lines << metrics.elidedText(rest, Qt::ElideRight, size.width());
            break;
        }
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

void AppLabel::paintEvent(QPaintEvent* event)
{
    if (!m_wrapsByCharacter) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetricsF metrics(font());
    const QRect area = contentsRect();
    double y = area.top();
    for (const QString& line : visibleLines(text(), font(), area.size())) {
        painter.drawText(QRectF(area.left(), y, area.width(), metrics.lineSpacing()),
                         int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop, line);
        y += metrics.lineSpacing();
    }
}
