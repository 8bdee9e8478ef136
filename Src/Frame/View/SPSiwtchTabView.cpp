/*
 * Keeps a row of buttons acting as one exclusive switch. configureBtn adopts a set of buttons and
 * starts with the first one pressed, without telling the delegate; a click then runs
 * switchBtnIndex, which updates the whole row before it reports the pressed button. Widths are
 * shared out anew on configuring and on resizing.
 */
#include "Frame/View/SPSiwtchTabView.h"

#include "Frame/MainSideButton.h"

#include <QtWidgets/QAbstractButton>

SPSiwtchTabView::SPSiwtchTabView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("switchBackView"));
}

void SPSiwtchTabView::configureBtn(const QList<QAbstractButton*>& buttons)
{
    for (QAbstractButton* old : std::as_const(m_buttons)) {
        if (old && !buttons.contains(old)) {
            old->hide();
            old->setParent(nullptr);
            old->disconnect(this);
        }
    }
    m_buttons = buttons;
    for (int i = 0; i < m_buttons.size(); ++i) {
        QAbstractButton* button = m_buttons.at(i);
        button->setParent(this);
        // Buttons may be configured again, so the earlier connection goes first; otherwise one
        // click would run switchBtnIndex twice.
        button->disconnect(this);
        button->setCheckable(true);
        if (auto* side = qobject_cast<MainSideButton*>(button))
            side->setTag(i);
        button->setProperty("tag", i);
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { switchBtnIndex(button); });
        button->setChecked(i == 0);
        button->setEnabled(i != 0);
        button->show();
    }
    layButtons();
}

void SPSiwtchTabView::layButtons()
{
    if (m_buttons.isEmpty())
        return;
    // Integer division: 100 pixels for three buttons gives 33 each and leaves one bare at the
    // right.
    const int w = width() / int(m_buttons.size());
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons.at(i)->setGeometry(i * w, 0, w, height());
}

void SPSiwtchTabView::resizeEvent(QResizeEvent*)
{
    layButtons();
}

void SPSiwtchTabView::switchBtnIndex(QAbstractButton* pressed)
{
    for (QAbstractButton* button : std::as_const(m_buttons)) {
        button->setChecked(button == pressed);
        button->setEnabled(button != pressed);
    }
    if (m_delegate)
        m_delegate->SPSwitchBtnDown(pressed);
}
