#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <optional>

// One layout item string, "kind;left;bottom;width;height;…": a control of a window described as
// text. The frame is given with the origin at the parent's lower left.
class LayoutItem
{
public:
    enum class Kind { Label, Img, TextField, TextView, BtnText, BtnImg };

    // Nothing for an unknown kind or an item with fewer fields than its kind needs.
    static std::optional<LayoutItem> parse(const QString& text);

    // "default" is Helvetica, "italic" Heiti SC, "bold" Helvetica-Bold; a name that no installed
    // family answers to gives nothing. Sizes are in the units of the frames (pixels).
    static std::optional<QFont> font(const QString& name, float size);
    // "r,g,b" or "r,g,b,a" (0-255, alpha 0-1); anything else the default "44,167,234,0.75".
    static QColor color(const QString& text);

    Kind kind() const { return m_kind; }
    int fieldCount() const { return int(m_fields.size()); }
    QString field(int index) const { return m_fields.value(index); }
    // As written: origin at the parent's lower left.
    QRectF frame() const { return m_frame; }
    QRectF topLeftFrame(double parentHeight) const { return toTopLeft(m_frame, parentHeight); }
    // The one place where a frame with the origin at the parent's lower left becomes one with
    // Qt's upper-left origin.
    static QRectF toTopLeft(const QRectF& bottomLeftFrame, double parentHeight);

    // Field 5: the text of labels, fields and text views, the image of "img", the action of
    // buttons.
    QString text() const { return field(5); }
    QString action() const { return field(5); }

    // The font the item asks for; nothing keeps the control's own font.
    std::optional<QFont> itemFont() const;
    std::optional<QColor> itemColor() const;
    // Only labels and text views with exactly 10 fields choose; every other item is centred.
    Qt::Alignment alignment() const;
    // Text fields with 10 or more fields, buttons always.
    std::optional<int> tag() const;
    // A text field with exactly 11 fields reports to the response object.
    bool wantsDelegate() const;
    QString title() const;
    QString imageName() const;
    QString alternateImageName() const;
    // Only "btnImg" items with 10 or more fields.
    QString highlightImageName() const;

private:
    LayoutItem() = default;

    Kind m_kind = Kind::Label;
    QStringList m_fields;
    QRectF m_frame;
};
