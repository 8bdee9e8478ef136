/*
 * Shows a grey title of fixed width beside a detail text in a row of fixed height. The constructor
 * builds the two labels, and showPersonalCellData can then be called again and again to replace
 * their texts.
 */
#include "Message/helper/View/HelperCell/PersonalInformationCell.h"

#include "Base/Tools/TextMeasure.h"
#include "Platform/Log.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

PersonalInformationCell::PersonalInformationCell(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PersonalInformationCell"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(20);
    m_personalTitleLabel = new QLabel(this);
    m_personalTitleLabel->setObjectName(QStringLiteral("personalTitleLabel"));
    // Without this QLabel guesses the format, and a text containing tags would be rendered as
    // markup.
    m_personalTitleLabel->setTextFormat(Qt::PlainText);
    m_personalTitleLabel->setFont(TextMeasure::systemFont(13));
    m_personalTitleLabel->setFixedWidth(70);
    QPalette grey = m_personalTitleLabel->palette();
    grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
    m_personalTitleLabel->setPalette(grey);
    m_personalDetailLabel = new QLabel(this);
    m_personalDetailLabel->setObjectName(QStringLiteral("personalDetailLabel"));
    m_personalDetailLabel->setTextFormat(Qt::PlainText);
    m_personalDetailLabel->setFont(TextMeasure::systemFont(13));
    layout->addWidget(m_personalTitleLabel);
    // The detail takes all the width left over: a row 300 wide leaves 300 - 40 - 70 - 20 = 170.
    layout->addWidget(m_personalDetailLabel, 1);
    setFixedHeight(kRowHeight);
}

void PersonalInformationCell::showPersonalCellData(const QVariantMap& data)
{
    // A missing key yields an empty string, so the label is cleared and does not keep its former
    // text.
    const QString title = data.value(QStringLiteral("title")).toString();
    const QString detail = data.value(QStringLiteral("detail")).toString();
    // Title and detail go in through one arg call, which fills both places in a single pass; a
    // "%3" inside the title is therefore left alone.
    TLOG_INFO(QStringLiteral("[PersonalInformationCell][%1] title:%2,detail:%3")
                  .arg(__LINE__)
                  .arg(title, detail));
    m_personalTitleLabel->setText(title);
    m_personalDetailLabel->setText(detail);
}
