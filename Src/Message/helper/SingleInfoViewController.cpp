/*
 * Builds a one-line row of picture, text and delete button, and passes a click on that button to
 * the delegate together with the row's index.
 */
#include "Message/helper/SingleInfoViewController.h"

#include "Base/Views/AppImageView.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

SingleInfoViewController::SingleInfoViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SingleInfoViewController"));
    m_nickImageView = new AppImageView(this);
    m_nickImageView->setFixedSize(32, 32);
    m_nickTextField = new QLabel(this);
    m_nickTextField->setTextFormat(Qt::PlainText);
    m_deleteBtn = new QPushButton(QStringLiteral("删除"), this);
    connect(m_deleteBtn, &QPushButton::clicked, this, [this] { deleteAction(); });
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_nickImageView);
    layout->addWidget(m_nickTextField, 1);
    layout->addWidget(m_deleteBtn);
}

void SingleInfoViewController::deleteAction()
{
    // The delegate may be null; without one, or with one that declines, a click does nothing.
    if (m_delegate && m_delegate->answersDeleteUser())
        m_delegate->deleteUser(m_index);
}
