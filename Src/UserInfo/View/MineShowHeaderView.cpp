/*
 * Creates the caption and value pairs in one loop and keeps the value labels as members.
 * showHeaderData fills them with the texts that ProfileStrings::detailRows makes from the user,
 * without testing or replacing them here. Each further call overwrites the old texts, so the view
 * can be reused for a changed record.
 */
#include "UserInfo/View/MineShowHeaderView.h"

#include "Base/Model/AppUser.h"
#include "UserInfo/Model/ProfileStrings.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>

MineShowHeaderView::MineShowHeaderView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("showTableHeaderView"));
    setFixedHeight(kHeight);
    const QStringList captions = {QStringLiteral("家      乡:"), QStringLiteral("所  在 地:"),
                                  QStringLiteral("详情地址:"), QStringLiteral("毕业院校:")};
    QList<QLabel*> values;
    for (int i = 0; i < captions.size(); ++i) {
        auto* caption = new QLabel(captions.at(i), this);
        // Rows are 32 apart: the last, i = 3, starts at 111 and ends at 133, inside kHeight.
        caption->setGeometry(30, 15 + i * 32, 80, 22);
        caption->setStyleSheet(QStringLiteral("color: rgb(143, 143, 148);"));
        auto* value = new QLabel(this);
        value->setGeometry(120, 15 + i * 32, 300, 22);
        value->setStyleSheet(QStringLiteral("color: rgb(10, 10, 10);"));
        value->setTextFormat(Qt::PlainText);
        values.append(value);
    }
    // The positions in values follow captions, so a reordered caption needs its index changed here
    // too.
    m_hometown = values.at(0);
    m_hometown->setObjectName(QStringLiteral("hometownLabel"));
    m_live = values.at(1);
    m_live->setObjectName(QStringLiteral("liveLabel"));
    m_detail = values.at(2);
    m_detail->setObjectName(QStringLiteral("detailLabel"));
    m_school = values.at(3);
    m_school->setObjectName(QStringLiteral("schoolShowLabel"));
}

void MineShowHeaderView::showHeaderData(const AppUser& user)
{
    const ProfileStrings::DetailRows rows = ProfileStrings::detailRows(user);
    m_hometown->setText(rows.hometown);
    m_live->setText(rows.location);
    m_detail->setText(rows.detailAddress);
    m_school->setText(rows.school);
}

void MineShowHeaderView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::white);
}
