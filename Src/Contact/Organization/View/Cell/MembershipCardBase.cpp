/*
 * Chooses a membership card by organisation type and supplies what the cards share: the ribbon
 * with the organisation's name, the read-only text fields, the row height and the clickable office
 * phone. cardForRow runs the whole path, creating the card, filling it through the virtual fill
 * and then fixing its height. One event filter serves two children, rescaling the ribbon when it
 * is resized and opening the phone link on a click.
 */
#include "Contact/Organization/View/Cell/MembershipCardBase.h"

#include "Base/Model/MemberInfoUnionObject.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/TextMeasure.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/DesktopOpener.h"
#include "Contact/CellControls.h"
#include "Contact/Organization/View/Cell/CompanyCell.h"
#include "Contact/Organization/View/Cell/FamilyCell.h"
#include "Contact/Organization/View/Cell/SchoolCell.h"

#include <QtCore/QUrl>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <cmath>

MembershipCardBase::MembershipCardBase(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
    // The order of the descriptions matters: the controls are picked by position below, the ribbon
    // at 0 and the label at 1.
    const QList<QWidget*> controls =
        CellControls::build(this, {QStringLiteral("img;30;5;520;25;彩带"),
                                   QStringLiteral("label;40;10;400;15;;default;14;0,0,0,1;left")});
    listControls = controls;
    m_baseView = qobject_cast<AppImageView*>(controls.value(0));
    m_orgNameLabel = qobject_cast<QLabel*>(controls.value(1));
    if (m_orgNameLabel)
        m_orgNameLabel->setObjectName(QStringLiteral("orgNameLabel"));
    if (m_baseView) {
        m_baseView->setObjectName(QStringLiteral("baseView"));
        // The ribbon stretches to whatever frame a caller gives it, on both axes.
        m_ribbon = m_baseView->image();
        m_baseView->installEventFilter(this);
    }
}

// Types other than 0 and 2 get a school card. identifierForOrgType and heightForCard split the
// types the same way and must follow a change here.
MembershipCardBase* MembershipCardBase::cardForOrgType(int type, const QRect& frame,
                                                       QWidget* parent)
{
    if (type == 0)
        return new CompanyCell(frame, parent);
    if (type == 2)
        return new FamilyCell(frame, parent);
    return new SchoolCell(frame, parent);
}

MembershipCardBase* MembershipCardBase::cardForRow(const MemberInfoUnionObject& card, int width,
                                                   QWidget* parent)
{
    // A card without an organisation counts as type 0, as in heightForCard. The height of 60 is
    // provisional and replaced below.
    MembershipCardBase* view =
        cardForOrgType(card.appOrg ? card.appOrg->type : 0, QRect(0, 0, width, 60), parent);
    view->fill(card);
    const int height = rowHeightForCard(card);
    view->setFixedHeight(height);
    if (height == 0)
        view->hide();
    return view;
}

// For types 0 and 2 the result equals the object name the card sets in its constructor.
QString MembershipCardBase::identifierForOrgType(int type)
{
    if (type == 0)
        return QStringLiteral("companyCell");
    if (type == 2)
        return QStringLiteral("familyCell");
    return QStringLiteral("schoolCell");
}

// Repeats the cards' fixed layout in numbers. A company with two departments needs 57 + 160 + 88 +
// 22 = 327, a teacher with two 50 + 160 + 22 = 232, a parent 196; another school identity keeps
// 35. kBottomMargin is added to each.
int MembershipCardBase::heightForCard(const MemberInfoUnionObject& card)
{
    const int type = card.appOrg ? card.appOrg->type : 0;
    const int n = int(card.departmentArray.size());
    int content = 35;
    if (type == 0) {
        content = 57 + 80 * n + 88 + 22;
    } else if (type == 2) {
        content = 115 + 16;
    } else {
        const QString identity = card.member ? card.member->identityName : QString();
        if (identity == QStringLiteral("老师"))
            content = 50 + 80 * n + 22;
        else if (identity == QStringLiteral("家长"))
            content = 174 + 22;
    }
    return content + kBottomMargin;
}

// A measured height of zero or less means no row, and cardForRow hides the card. Otherwise the
// larger height wins: a measured 300 for a company with two departments still gives 327 plus the
// margin.
int MembershipCardBase::rowHeightForCard(const MemberInfoUnionObject& card)
{
    const int measured = int(TextMeasure::getContentHeightWithUnionObect(card));
    if (measured <= 0)
        return 0;
    return qMax(measured, heightForCard(card));
}

// May be called again for each fill: the former field loses its filter and cursor, and the old
// link is cleared before anything can return, so no earlier number stays clickable.
void MembershipCardBase::linkOfficePhone(QLineEdit* field, const QString& phone)
{
    if (m_phoneField && m_phoneField != field) {
        m_phoneField->removeEventFilter(this);
        m_phoneField->unsetCursor();
    }
    m_phoneField = field;
    m_phoneLink.clear();
    if (!field)
        return;
    const QString number = phone.trimmed();
    QFont font = field->font();
    // An editable field is not linked, nor is a value that convertNull takes as missing.
    const bool linked = field->isReadOnly() && !AppCenter::convertNull(number);
    font.setUnderline(linked);
    field->setFont(font);
    if (!linked) {
        field->removeEventFilter(this);
        field->unsetCursor();
        return;
    }
    // Built from parts so that characters not allowed in an address are encoded: "12 34" becomes
    // "tel:12%2034".
    QUrl address;
    address.setScheme(QStringLiteral("tel"));
    address.setPath(number);
    m_phoneLink = address.toString(QUrl::FullyEncoded);
    field->setCursor(Qt::PointingHandCursor);
    // Installing the same filter again does not make it run twice, so filling a card repeatedly
    // still opens one link per click.
    field->installEventFilter(this);
}

bool MembershipCardBase::eventFilter(QObject* watched, QEvent* event)
{
    // Scales to device pixels to stay sharp: 520 by 25 at a ratio of 2 becomes 1040 by 50. An
    // empty size is skipped, as there is nothing to scale to.
    if (watched == m_baseView && event->type() == QEvent::Resize && !m_ribbon.isNull() &&
        !m_baseView->size().isEmpty())
        m_baseView->setImage(m_ribbon.scaled(m_baseView->size() * m_baseView->devicePixelRatio(),
                                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // A click, not the end of a drag that selected part of the number to copy it.
    if (watched == m_phoneField && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !m_phoneLink.isEmpty() &&
        !m_phoneField->hasSelectedText())
        DesktopOpener::open(QUrl(m_phoneLink), this);
    // The click is observed, not consumed, so the field still handles it.
    return QWidget::eventFilter(watched, event);
}

// Read-only rather than disabled, so the text can still be selected and copied. The caller sets
// the position and text.
QLineEdit* MembershipCardBase::creatTextFieldTextColor(const QColor& color)
{
    auto* field = new QLineEdit(this);
    field->setReadOnly(true);
    field->setFrame(false);
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field->setPlaceholderText(QStringLiteral("未填写"));
    QFont font = field->font();
    font.setPixelSize(14);
    field->setFont(font);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, color);
    field->setPalette(palette);
    field->setCursorPosition(0);
    // A child added to a parent that is already visible stays hidden until it is shown.
    field->show();
    return field;
}

QLineEdit* MembershipCardBase::creatTextFieldWithRect(const QRect& frame, const QString& text,
                                                      const QColor& color)
{
    QLineEdit* field = creatTextFieldTextColor(color);
    field->setGeometry(frame);
    field->setText(getStringValue(text));
    field->setCursorPosition(0);
    // The colour is what marks a field as a title. Fitting comes after the geometry and the text,
    // as it measures both.
    if (color == titleColor())
        fitTitle(field);
    return field;
}

void MembershipCardBase::fitTitle(QLineEdit* field)
{
    // The titles align their colons with runs of blanks; where the desktop's font draws a title
    // wider than its box, its characters move closer so that none is cut.
    const QString text = field->text();
    const double room = field->contentsRect().width() - kFieldTextMargins;
    const double overflow = QFontMetricsF(field->font()).horizontalAdvance(text) - room;
    if (text.isEmpty() || overflow <= 0)
        return;
    QFont font = field->font();
    // Rounds the cut per character up to a tenth of a pixel, so the sum covers the overflow: 5
    // pixels over 8 characters give 0.7 each, 5.6 in all.
    font.setLetterSpacing(QFont::AbsoluteSpacing, -std::ceil(overflow * 10 / text.size()) / 10);
    field->setFont(font);
}

QString MembershipCardBase::getStringValue(const QString& value)
{
    return AppCenter::convertNull(value) ? QStringLiteral("未填写") : value;
}

void MembershipCardBase::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}
