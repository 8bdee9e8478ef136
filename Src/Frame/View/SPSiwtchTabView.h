#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class QAbstractButton;

// Told which switch button of the picker's tab bar was pressed.
class SPSiwtchTabViewDelegate
{
public:
    virtual ~SPSiwtchTabViewDelegate() = default;
    virtual void SPSwitchBtnDown(QAbstractButton*) {}
};

// The recipient picker's tab bar: the buttons it was last configured with, side by side, the
// pressed one on and disabled, the others off.
class SPSiwtchTabView : public QWidget
{
    Q_OBJECT
public:
    explicit SPSiwtchTabView(QWidget* parent = nullptr);

    void configureBtn(const QList<QAbstractButton*>& buttons);
    void switchBtnIndex(QAbstractButton* pressed);
    const QList<QAbstractButton*>& buttons() const { return m_buttons; }

    // Not owned; an owner that goes away first sets none.
    void setDelegate(SPSiwtchTabViewDelegate* delegate) { m_delegate = delegate; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layButtons();

    QList<QAbstractButton*> m_buttons;
    SPSiwtchTabViewDelegate* m_delegate = nullptr;
};
