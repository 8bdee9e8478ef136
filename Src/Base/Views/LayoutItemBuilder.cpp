/*
 * Builds widgets from layout item strings. createControls parses each string, has createControl
 * pick a maker by the item's kind, and only then gives the control its parent and frame. Buttons
 * and text fields report back through a closure from guarded(), which is asked for the response at
 * each event, so a response that has gone is noticed then. Tags live in the button itself or, for
 * text fields, in a dynamic property, and tagOf reads both.
 */
#include "Base/Views/LayoutItemBuilder.h"

#include "Base/Tools/AppBundle.h"
#include "Base/Tools/LayoutItem.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/LayoutResponse.h"
#include "Base/Views/MessageTextView.h"
#include "Platform/Log.h"

#include <QtCore/QPointer>
#include <QtGui/QTextDocument>
#include <QtWidgets/QLineEdit>

namespace {

// Shared by makeTextField, which writes the property, and tagOf, which reads it; the two must use
// the same name.
constexpr char kTagProperty[] = "tag";

QPixmap builderPixmap(const QString& name)
{
    return QPixmap::fromImage(AppBundle::imageNamed(name));
}

void setTextColour(QWidget* control, QPalette::ColorRole role, const QColor& color)
{
    // palette() gives a copy, so the change takes effect only once it is set back.
    QPalette colours = control->palette();
    colours.setColor(role, color);
    control->setPalette(colours);
}

void clearBackground(QWidget* control)
{
    QPalette colours = control->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Window, Qt::transparent);
    control->setPalette(colours);
    control->setAutoFillBackground(false);
}

void applyFont(QWidget* control, const LayoutItem& item)
{
    // Without a font in the item, the control keeps the one it has.
    if (const std::optional<QFont> font = item.itemFont())
        control->setFont(*font);
}

// A response that is an object may go away before the controls; its calls then stop.
std::function<LayoutResponse*()> guarded(LayoutResponse* response)
{
    // LayoutResponse is no QObject itself, but its virtual functions let the cast find a QObject
    // beside it in the derived class. A null response also ends up here as "no object", and the
    // closure then returns null.
    QObject* object = dynamic_cast<QObject*>(response);
    if (!object)
        return [response] { return response; };
    // The guard turns null when the object is destroyed; it is only tested, and the original
    // pointer is what callers get.
    QPointer<QObject> guard(object);
    return [guard, response]() -> LayoutResponse* { return guard ? response : nullptr; };
}

AppButton* makeButton(const LayoutItem& item, LayoutResponse* response)
{
    auto* button = new AppButton;
    button->setChangeImageOnMouse(true);
    button->setChecked(false);
    button->setBordered(false);
    button->setShowsBorderOnlyWhileMouseInside(true);
    button->setTag(item.tag().value_or(0));
    // Copied into the closure, because createControls' item is gone by the time the button is
    // clicked.
    const QString name = item.action();
    const auto target = guarded(response);
    button->addTarget([target, name](AppButton* sender) {
        LayoutResponse* responder = target();
        // Looked up at the click, not at building, so the window may set or replace actions after
        // the controls exist. A missing response and an unknown name both give an empty function,
        // which must not be called.
        const LayoutResponse::Action action = responder ? responder->action(name) : nullptr;
        if (!action) {
            TLOG_WARN(QStringLiteral("no action for the button: ") + name);
            return;
        }
        action(sender);
    });
    return button;
}

QWidget* makeTextField(const LayoutItem& item, LayoutResponse* response)
{
    auto* field = new QLineEdit(item.text());
    clearBackground(field);
    applyFont(field, item);
    if (const std::optional<QColor> color = item.itemColor())
        setTextColour(field, QPalette::Text, *color);
    if (const std::optional<int> tag = item.tag())
        field->setProperty(kTagProperty, *tag);
    // Connected after the constructor has set the item's text, so only later edits are reported.
    // With no response, nothing is connected.
    if (item.wantsDelegate() && response) {
        const auto target = guarded(response);
        // The field is also the context object, so the connection ends with it and the captured
        // pointer cannot be used afterwards.
        QObject::connect(field, &QLineEdit::textChanged, field, [target, field] {
            if (LayoutResponse* responder = target())
                responder->controlTextDidChange(field);
        });
        QObject::connect(field, &QLineEdit::editingFinished, field, [target, field] {
            if (LayoutResponse* responder = target())
                responder->controlTextDidEndEditing(field);
        });
    }
    field->setAlignment(Qt::AlignCenter);
    return field;
}

QWidget* makeLabel(const LayoutItem& item)
{
    auto* label = new AppLabel(item.text(), nullptr);
    clearBackground(label);
    label->setWrapsByCharacter(true);
    applyFont(label, item);
    if (const std::optional<QColor> color = item.itemColor())
        setTextColour(label, QPalette::WindowText, *color);
    label->setAlignment(item.alignment() | Qt::AlignTop);
    return label;
}

QWidget* makeTextView(const LayoutItem& item)
{
    auto* view = new MessageTextView;
    view->setUpReadOnly();
    applyFont(view, item);
    view->setPlainText(item.text());
    if (const std::optional<QColor> color = item.itemColor())
        setTextColour(view, QPalette::Text, *color);
    // Starts from the document's present option so that its other settings survive the new
    // alignment.
    QTextOption option = view->document()->defaultTextOption();
    option.setAlignment(item.alignment());
    view->document()->setDefaultTextOption(option);
    return view;
}

} // namespace

QWidget* LayoutItemBuilder::createControl(const LayoutItem& item, LayoutResponse* response)
{
    switch (item.kind()) {
    case LayoutItem::Kind::BtnImg: {
        AppButton* button = makeButton(item, response);
        button->setImage(builderPixmap(item.imageName()));
        button->setAlternateImage(builderPixmap(item.alternateImageName()));
        // Only an item with ten or more fields gets these extra images; one with nine keeps just
        // the two above. The origin images are read back from the button, so both must be set
        // first.
        if (item.fieldCount() >= 10) {
            button->setOriginImage(button->image());
            button->setOriginAlternateImage(button->alternateImage());
            button->setHighlightImage(builderPixmap(item.highlightImageName()));
        }
        return button;
    }
    case LayoutItem::Kind::BtnText: {
        AppButton* button = makeButton(item, response);
        button->setText(item.title());
        applyFont(button, item);
        return button;
    }
    case LayoutItem::Kind::Label:
        return makeLabel(item);
    case LayoutItem::Kind::Img: {
        auto* view = new AppImageView;
        view->setImage(AppBundle::imageNamed(item.imageName()));
        return view;
    }
    case LayoutItem::Kind::TextField:
        return makeTextField(item, response);
    case LayoutItem::Kind::TextView:
        return makeTextView(item);
    }
    return nullptr;
}

void LayoutItemBuilder::createControls(QWidget* parent, QList<QWidget*>& controls,
                                       const QStringList& items, LayoutResponse* response)
{
    for (const QString& text : items) {
        const std::optional<LayoutItem> item = LayoutItem::parse(text);
        if (!item)
            continue;
        QWidget* control = createControl(*item, response);
        if (!control)
            continue;
        // Changing the parent hides a widget, hence the show() below; the frame is relative to the
        // parent, so it comes after.
        control->setParent(parent);
        // Uses the parent's height at this moment; resizing it later does not move the control
        // from here.
        control->setGeometry(item->topLeftFrame(parent ? parent->height() : 0).toRect());
        control->show();
        // Skipped items leave no gap: if the second of three is not understood, the third lands
        // one place after the first.
        controls << control;
    }
}

int LayoutItemBuilder::tagOf(const QWidget* control)
{
    if (const auto* button = qobject_cast<const AppButton*>(control))
        return button->tag();
    // An unset property reads as 0, so tag 0 and no tag look the same; a null control gives 0 too.
    return control ? control->property(kTagProperty).toInt() : 0;
}
