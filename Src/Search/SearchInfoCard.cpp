/*
 * Shows a record as a centred column of avatar, name and one detail line. showRecord() finds out
 * the record's concrete type and copies its values into the widgets; the record itself is not
 * kept, so later changes to it appear after another call. name() and detail() read back what the
 * labels hold.
 */
#include "Search/SearchInfoCard.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Views/AppImageView.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

SearchInfoCard::SearchInfoCard(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 40, 20, 20);
    layout->setSpacing(12);
    m_head = new AppImageView(this);
    m_head->setFixedSize(80, 80);
    m_head->setCornerRadius(5, 0);
    m_name = new QLabel(this);
    QFont font = m_name->font();
    font.setPixelSize(18);
    font.setBold(true);
    m_name->setFont(font);
    m_detail = new QLabel(this);
    QPalette palette = m_detail->palette();
    palette.setColor(QPalette::WindowText, QColor(120, 120, 120));
    m_detail->setPalette(palette);
    // Plain text keeps a name that contains markup characters from being interpreted by QLabel.
    for (QLabel* label : {m_name, m_detail}) {
        label->setAlignment(Qt::AlignHCenter);
        label->setTextFormat(Qt::PlainText);
    }
    layout->addWidget(m_head, 0, Qt::AlignHCenter);
    layout->addWidget(m_name);
    layout->addWidget(m_detail);
    // The stretch takes up spare height, so the column stays at the top.
    layout->addStretch(1);
}

// Each cast yields null when the type does not match, so the first matching branch fills the
// fields. A group leaves the detail empty. A null record or another type matches no branch, which
// clears both labels and leaves the default placeholder, so nothing of the previous record
// remains.
void SearchInfoCard::showRecord(const std::shared_ptr<NBUserBase>& record)
{
    QString name, detail, portrait, placeholder = QStringLiteral("默认头像");
    if (const auto user = std::dynamic_pointer_cast<AppUser>(record)) {
        name = user->nickName;
        detail = user->accountPhone;
        portrait = user->portrait;
    } else if (const auto group = std::dynamic_pointer_cast<AppGroup>(record)) {
        name = group->gName;
        portrait = group->gPortrait;
    } else if (const auto contact = std::dynamic_pointer_cast<AppPhoneUser>(record)) {
        name = contact->name;
        detail = contact->mobilePhone;
        portrait = contact->portrait;
        placeholder = QStringLiteral("默认男头像");
    }
    m_name->setText(name);
    m_detail->setText(detail);
    m_head->loadImage(portrait, AppBundle::imageNamed(placeholder), 1);
}

QString SearchInfoCard::name() const
{
    return m_name->text();
}

QString SearchInfoCard::detail() const
{
    return m_detail->text();
}
