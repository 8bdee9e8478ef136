/*
 * Builds the capture's bar of five buttons and reports presses as tags. A button's action leads to
 * onToolClick, which first updates the pictures of the shape tools and then calls toolClick, if
 * one is set. The name of the picture shown is kept as a property on the button itself, where
 * imageNameOf reads it.
 */
#include "Snip/ToolContainer.h"

#include "Base/Tools/AppBundle.h"
#include "Snip/ImageButton.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace {

const char* const kImageProperty = "imageName";

QPixmap toolImage(const QString& name)
{
    // The pictures are drawn at twice the bar's size.
    QPixmap pixmap(AppBundle::imagePath(name));
    // At a ratio of 2, a picture of 56 by 52 pixels covers a button of 28 by 26.
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

} // namespace

ToolContainer::ToolContainer(QWidget* parent) : QWidget(parent)
{
    // The positions step by 35, a button of 28 and a gap of 7, and the last button ends at 178.
    // Tags do not follow the order on the bar.
    m_rectButton = addTool(QStringLiteral("ScreenCapture_toolbar_rect_ineffect"), 2, 10);
    m_ellipseButton = addTool(QStringLiteral("ScreenCapture_toolbar_ellipse_ineffect"), 3, 45);
    m_arrowButton = addTool(QStringLiteral("ScreenCapture_toolbar_arrow_ineffect"), 4, 80);
    m_cancelButton = addTool(QStringLiteral("ScreenCapture_toolbar_cross_normal"), 0, 115);
    m_okButton = addTool(QStringLiteral("ScreenCapture_toolbar_tick_normal"), 1, 150);
}

ImageButton* ToolContainer::addTool(const QString& image, qint64 tag, int x)
{
    auto* button = new ImageButton(toolImage(image), this);
    button->setProperty(kImageProperty, image);
    button->setTag(tag);
    // The object name keeps the first picture's name; only the property follows later changes.
    button->setObjectName(image);
    button->setGeometry(x, 0, kButtonWidth, kButtonHeight);
    button->action = [this](ImageButton* pressed) { onToolClick(pressed); };
    return button;
}

void ToolContainer::setToolImage(ImageButton* button, const QString& image)
{
    button->setProperty(kImageProperty, image);
    button->setImage(toolImage(image));
}

QString ToolContainer::imageNameOf(const ImageButton* button) const
{
    return button->property(kImageProperty).toString();
}

void ToolContainer::onToolClick(ImageButton* button)
{
    const struct
    {
        ImageButton* button;
        const char* name;
    } shapes[] = {{m_rectButton, "rect"}, {m_ellipseButton, "ellipse"}, {m_arrowButton, "arrow"}};
    bool isShape = false;
    for (const auto& shape : shapes)
        isShape = isShape || shape.button == button;
    // Cancel and confirm leave the shape pictures alone. A press on the ellipse gives it
    // ScreenCapture_toolbar_ellipse_effect and puts the other two back to their _ineffect
    // pictures.
    if (isShape) {
        for (const auto& shape : shapes) {
            const QString suffix =
                shape.button == button ? QStringLiteral("_effect") : QStringLiteral("_ineffect");
            setToolImage(shape.button, QStringLiteral("ScreenCapture_toolbar_") +
                                           QLatin1String(shape.name) + suffix);
        }
    }
    // Comes last, since the callback may end the capture.
    if (toolClick)
        toolClick(button->tag());
}

void ToolContainer::resizeEvent(QResizeEvent*)
{
    // These repeat the constructor's positions and must change together with them; both arrays go
    // in the same order.
    const int xs[] = {10, 45, 80, 115, 150};
    ImageButton* buttons[] = {m_rectButton, m_ellipseButton, m_arrowButton, m_cancelButton,
                              m_okButton};
    for (int i = 0; i < 5; ++i)
        buttons[i]->setGeometry(xs[i], 0, kButtonWidth, kButtonHeight);
}

void ToolContainer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), 3, 3);
    // The alpha comes to 204 of 255.
    painter.fillPath(rounded, QColor(0, 0, 0, int(0.8 * 255)));
}

void ToolContainer::mousePressEvent(QMouseEvent* event)
{
    // The bar's background keeps the press from the capture window.
    event->accept();
}
