/*
 * Builds the row around one wrapped, centred tip. The constructor leaves the label unplaced, so
 * one of the two layout calls must follow, according to the list that hosts the row.
 */
#include "Search/SearchToServerCell.h"

#include "Base/Views/AppLabel.h"

SearchToServerCell::SearchToServerCell(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
    tipsLab = new AppLabel(tipText(), this);
    tipsLab->setAlignment(Qt::AlignCenter);
    tipsLab->setWordWrap(true);
    QPalette palette = tipsLab->palette();
    // Changes a copy, which has to be set back on the label.
    palette.setColor(QPalette::WindowText, QColor(Qt::lightGray));
    tipsLab->setPalette(palette);
}

QString SearchToServerCell::tipText()
{
    // Fifteen blanks push "“更多”" onto the label's second line.
    return QStringLiteral("本地无搜索结果，请点击               “更多”搜索服务器");
}

void SearchToServerCell::mainViewSearchToServerShowData()
{
    tipsLab->setGeometry(15, 40, 200, 40);
}

void SearchToServerCell::transferViewSearchToServerShowData()
{
    tipsLab->setGeometry(100, 15, 150, 40);
}
