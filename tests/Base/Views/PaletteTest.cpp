// ctest-label: ui
#include "Base/Category/NSColor+Extension.h"
#include "Base/Category/NSImage+Stretchable.h"
#include "Base/Model/AttributedString.h"
#include "Base/Tools/ColorImage.h"
#include "Base/Tools/NBUIStytle.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/NBNSStyle.h"
#include "Base/Views/NSButton+Extension.h"

#include <QtGui/QPainter>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

namespace {

// Compares palette colours, parsed hex text, stretched images, a drawn text image and button
// styling with fixed numbers or with pixels of a source picture. Tables of cases are walked in
// loops, and the text streamed into a check names the row that failed; here that is `what`, and
// full opacity is required besides the three channels. The two stretching tests share patterned(),
// in which a displaced column or row can't pass for the right one.
void expectRgb(const QColor& color, int r, int g, int b, const char* what)
{
    EXPECT_EQ(color.red(), r) << what;
    EXPECT_EQ(color.green(), g) << what;
    EXPECT_EQ(color.blue(), b) << what;
    EXPECT_EQ(color.alpha(), 255) << what;
}

TEST(NBUIStytle, TheTwelveColours)
{
    const struct
    {
        QColor color;
        int r, g, b;
        const char* name;
    } cases[] = {
        {NBUIStytle::mainStyleColor(), 34, 208, 180, "mainStyleColor"},
        {NBUIStytle::btnInvaildColor(), 190, 241, 232, "btnInvaildColor"},
        {NBUIStytle::btnActiveColor(), 31, 184, 159, "btnActiveColor"},
        {NBUIStytle::titleOneColor(), 10, 10, 10, "titleOneColor"},
        {NBUIStytle::titleTwoColor(), 50, 50, 50, "titleTwoColor"},
        {NBUIStytle::helpTextColor(), 143, 143, 148, "helpTextColor"},
        {NBUIStytle::invaildTextColor(), 200, 200, 200, "invaildTextColor"},
        {NBUIStytle::titleBackgroundColor(), 250, 250, 250, "titleBackgroundColor"},
        {NBUIStytle::splitLineColor(), 200, 200, 200, "splitLineColor"},
        {NBUIStytle::backgroundColor(), 247, 247, 249, "backgroundColor"},
        {NBUIStytle::blue(), 0, 122, 235, "blue"},
        {NBUIStytle::red(), 255, 59, 48, "red"},
    };
    for (const auto& c : cases)
        expectRgb(c.color, c.r, c.g, c.b, c.name);
    // The blue part comes from the fraction 0.58: 0.58 × 255 = 147.9, which rounds to the 148 in
    // the table. Cutting it to 147 would give 0.576 and fail here.
    EXPECT_NEAR(NBUIStytle::helpTextColor().blueF(), 0.58, 1e-3);
}

TEST(NSColorExtension, FromIntegersAndHexText)
{
    // The number carries no alpha bits, yet the colour must be opaque. 0x80 is 128, and 128 / 255
    // = 0.502.
    const QColor orange = NSColorExtension::colorFromInt(0xFF8000);
    EXPECT_NEAR(orange.redF(), 1.0, 1e-4);
    EXPECT_NEAR(orange.greenF(), 0.502, 1e-3);
    EXPECT_NEAR(orange.blueF(), 0.0, 1e-4);
    EXPECT_NEAR(orange.alphaF(), 1.0, 1e-4);

    // Leading blanks and a "0x" prefix are skipped, and reading stops at the first character that
    // is no hex digit. "12ab!ff" therefore gives 0x12AB, which fills the low bytes: red 0, green
    // 0x12, blue 0xAB. Text without digits gives black but keeps the alpha asked for.
    const struct
    {
        const char* text;
        double alpha;
        QRgb rgb;
    } cases[] = {
        {"ff0000", 0.5, 0xFF0000}, {"0x00ff80", 1, 0x00FF80}, {"  1191FE", 1, 0x1191FE},
        {"zz", 1, 0x000000},       {"", 0.3, 0x000000},       {"12ab!ff", 1, 0x0012AB},
    };
    for (const auto& c : cases) {
        const QColor color = NSColorExtension::colorWithHex(QString::fromUtf8(c.text), c.alpha);
        // QColor::rgb() sets the top byte to 0xFF whatever the alpha is, so it is masked off and
        // alpha is compared on its own.
        EXPECT_EQ(color.rgb() & 0xFFFFFF, c.rgb) << c.text;
        EXPECT_NEAR(color.alphaF(), c.alpha, 1e-3) << c.text;
    }
}

// A 30 × 20 picture whose every pixel differs, so misplaced pieces show.
QImage patterned()
{
    QImage image(30, 20, QImage::Format_ARGB32_Premultiplied);
    // Red reaches 29 × 8 = 232 and green 19 × 12 = 228, so neither wraps: red alone tells the
    // column and green the row.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 8, y * 12, (x * y) % 256, 255));
    return image;
}

TEST(NSImageStretchable, NinePartsKeepTheCorners)
{
    const QImage source = patterned();
    const QMarginsF insets(6, 5, 7, 4); // left, top, right, bottom

    const auto same = NSImageStretchable::stretchableImageWithSize(source, source.size(), insets);
    ASSERT_TRUE(same);
    // QImage equality also compares the pixel format, so the result is converted to the source's
    // format first.
    EXPECT_EQ(same->convertToFormat(source.format()), source);

    const auto wide = NSImageStretchable::stretchableImageWithSize(source, QSizeF(80, 50), insets);
    ASSERT_TRUE(wide);
    ASSERT_EQ(wide->size(), QSize(80, 50));
    // The right column starts at 30 - 7 = 23 in the source and 80 - 7 = 73 in the result, the
    // bottom row at 20 - 4 = 16 and 50 - 4 = 46. Corners must be copied pixel for pixel; only the
    // parts between them stretch.
    const struct
    {
        QRect from;
        QPoint to;
    } corners[] = {
        {QRect(0, 0, 6, 5), QPoint(0, 0)},
        {QRect(23, 0, 7, 5), QPoint(73, 0)},
        {QRect(0, 16, 6, 4), QPoint(0, 46)},
        {QRect(23, 16, 7, 4), QPoint(73, 46)},
    };
    for (const auto& c : corners) {
        EXPECT_EQ(wide->copy(QRect(c.to, c.from.size())).convertToFormat(source.format()),
                  source.copy(c.from))
            << c.to.x() << "," << c.to.y();
    }

    // A width of zero or less yields an empty optional, not an empty image.
    EXPECT_FALSE(NSImageStretchable::stretchableImageWithSize(source, QSizeF(0, 10), insets));
    EXPECT_FALSE(NSImageStretchable::stretchableImageWithSize(source, QSizeF(-1, 10), insets));
    const auto noInsets =
        NSImageStretchable::stretchableImageWithSize(source, QSizeF(60, 40), QMarginsF());
    ASSERT_TRUE(noInsets);
    EXPECT_EQ(noInsets->size(), QSize(60, 40));
}

TEST(NSImageStretchable, ThreePartsAcross)
{
    const QImage source = patterned();
    // The 40 is the width of the middle part, not of the result: 5 + 40 + 8 = 53. The right cap
    // begins at 45 in the result and at 30 - 8 = 22 in the source; the height stays 20.
    const QImage out = NSImageStretchable::stretchableImageWithLeftCapWidth(source, 5, 40, 8);
    ASSERT_EQ(out.size(), QSize(53, 20));
    EXPECT_EQ(out.copy(0, 0, 5, 20).convertToFormat(source.format()), source.copy(0, 0, 5, 20));
    EXPECT_EQ(out.copy(45, 0, 8, 20).convertToFormat(source.format()), source.copy(22, 0, 8, 20));
}

TEST(ColorImage, TextOnColourShiftedTwoPixelsLeft)
{
    AttributedString text(QStringLiteral("@张三"));
    text.runs << AttributedString::Run{0, 1, qRgba(255, 255, 255, 255)};
    QFont font;
    font.setPixelSize(14);
    const QImage image = ColorImage::imageWithAttributedString(text, QColor(34, 208, 180), font);
    const QFontMetricsF metrics(font);
    EXPECT_EQ(image.width(), int(std::ceil(metrics.horizontalAdvance(text.string))));
    EXPECT_EQ(image.height(), int(std::ceil(metrics.height())));
    // The fill moves left together with the text, so the last two columns stay transparent. In an
    // image 50 wide, columns 48 and 49 are clear and 47 is the last filled one.
    for (int y = 0; y < image.height(); ++y) {
        EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, y)), 0);
        EXPECT_EQ(qAlpha(image.pixel(image.width() - 2, y)), 0);
        EXPECT_EQ(qAlpha(image.pixel(0, y)), 255);
    }
    EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() - 1), QColor(34, 208, 180));
}

TEST(ButtonTitleColour, ColoursTheTitleAndKeepsItsText)
{
    QPushButton empty;
    NSButtonExtension::setButtonTitleColor(&empty, Qt::red);
    EXPECT_TRUE(empty.text().isEmpty());
    // The colour reaches the palette even when there is no title to draw with it.
    EXPECT_EQ(empty.palette().color(QPalette::ButtonText), QColor(Qt::red));

    QPushButton titled(QStringLiteral("加入"));
    QFont font = titled.font();
    // A size set beforehand shows that colouring the title leaves the button's font alone.
    font.setPixelSize(17);
    titled.setFont(font);
    NBNSStyle::setButtonTitleColor(NBUIStytle::blue(), &titled);
    EXPECT_EQ(titled.text(), QStringLiteral("加入"));
    EXPECT_EQ(titled.font().pixelSize(), 17);
    EXPECT_EQ(titled.palette().color(QPalette::ButtonText), NBUIStytle::blue());
}

TEST(SwitchButton, ShowsTheAlternateImageWhenOn)
{
    // The button comes back as a raw pointer, and the unique_ptr takes over deleting it.
    std::unique_ptr<AppButton> button(NSButtonExtension::createSwitchBtnImage(
        QStringLiteral("头像框普通"), QStringLiteral("头像框点击")));
    EXPECT_TRUE(button->isCheckable());
    EXPECT_FALSE(button->isChecked());
    // Both images must have loaded before they are compared, because a missing one would also
    // differ from a loaded one.
    EXPECT_FALSE(button->image().isNull());
    EXPECT_FALSE(button->alternateImage().isNull());
    EXPECT_NE(button->image().toImage(), button->alternateImage().toImage());
}

} // namespace
