/*
 * Turns the sheet's texts, style and button titles into a QMessageBox and reports which button
 * ended it. Both ways of showing go through makeBox(), which tags every button with its position;
 * the answer is computed from that tag, so the order of addButtonWithTitle() calls decides the
 * codes. The box takes its contents once, when it is made, so everything must be set before
 * showing.
 */
#include "Platform/Widgets/AlertSheet.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

AlertSheet::AlertSheet(QObject* parent) : QObject(parent) {}

AlertSheet::~AlertSheet()
{
    // m_box empties itself when the box is deleted elsewhere, as after a sheet closes, so nothing
    // is deleted twice.
    if (m_box)
        m_box->deleteLater();
}

QMessageBox* AlertSheet::messageBox() const
{
    return m_box;
}

void AlertSheet::addButtonWithTitle(const QString& title)
{
    m_buttons.append(title);
}

QMessageBox* AlertSheet::makeBox(QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setTextFormat(Qt::PlainText);
    box->setText(messageText);
    box->setInformativeText(informativeText);
    // setTextFormat() on the box is not relied on for the informative text: its label is looked up
    // by Qt's internal object name. The lookup must follow setInformativeText(), which creates the
    // label.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    switch (alertStyle) {
    case Style::Warning:
        box->setIcon(QMessageBox::Warning);
        break;
    case Style::Informational:
        box->setIcon(QMessageBox::Information);
        break;
    case Style::Critical:
        box->setIcon(QMessageBox::Critical);
        break;
    }
    const QStringList titles = m_buttons.isEmpty() ? QStringList{okButtonTitle()} : m_buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        QPushButton* button = box->addButton(titles.at(i), QMessageBox::AcceptRole);
        // The second title gets tag 1 and so answers 1001, wherever the platform's layout places
        // the button.
        button->setProperty("alertIndex", int(i));
        if (i == 0)
            box->setDefaultButton(button);
    }
    m_box = box;
    return box;
}

void AlertSheet::beginSheetModalForWindow(QWidget* window,
                                          std::function<void(int)> completionHandler)
{
    QMessageBox* box = makeBox(window);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box is a child of the window: when the window goes, the box and this connection go too.
    connect(box, &QMessageBox::buttonClicked, box,
            [handler = std::move(completionHandler)](QAbstractButton* button) {
                const int index = button->property("alertIndex").toInt();
                if (handler)
                    handler(responseOf(index));
            });
    box->open();
}

int AlertSheet::runModal()
{
    QMessageBox* box = makeBox(nullptr);
    box->exec();
    QAbstractButton* clicked = box->clickedButton();
    const int index = clicked ? clicked->property("alertIndex").toInt() : 0;
    box->deleteLater();
    return responseOf(index);
}
