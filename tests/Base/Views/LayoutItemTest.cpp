// ctest-label: ui
#include "Base/Tools/LayoutItem.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/LayoutItemBuilder.h"
#include "Base/Views/LayoutResponse.h"
#include "Base/Views/MessageTextView.h"

#include "ViewEvents.h"
#include <QtCore/QDir>
#include <QtWidgets/QLineEdit>

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Checks how semicolon-separated item strings are parsed, how they become real widgets, and how a
// label breaks its text into lines. The parsing tests need no window and mostly run tables that
// pair a string with its expected result. The builder tests hand strings, a parent widget and a
// response object to createControls, which fills a list with the controls it made. Clicks and text
// edits then come back through the response object, by an action registered under the name in the
// string or by controlTextDidChange; these tests register actions before they build.
struct FieldCase
{
    const char* item;
    bool parses;
};

TEST(LayoutItemParse, NeedsTheFieldsOfItsKind)
{
    // The kind sets the least number of fields: 6 for labels, 8 for btnText, 9 for btnImg. An
    // empty last field still counts, so the textField line has six. The button line has nine
    // fields but an unknown kind, and Label fails because case matters.
    const FieldCase cases[] = {
        {"label;1;2;3;4;text", true},
        {"label;1;2;3;4", false},
        {"img;1;2;3;4;默认头像", true},
        {"textField;1;2;3;4;", true},
        {"textView;1;2;3;4;hi", true},
        {"btnText;1;2;3;4;act:;1", false},
        {"btnText;1;2;3;4;act:;1;Title", true},
        {"btnImg;1;2;3;4;act:;1;a", false},
        {"btnImg;1;2;3;4;act:;1;a;b", true},
        {"button;1;2;3;4;x;y;z;w", false},
        {"", false},
        {"Label;1;2;3;4;text", false},
    };
    for (const FieldCase& c : cases)
        EXPECT_EQ(LayoutItem::parse(QString::fromUtf8(c.item)).has_value(), c.parses) << c.item;
}

TEST(LayoutItemParse, FrameIsReadAsNumbersAndTurnedTopLeft)
{
    const auto item = LayoutItem::parse(QStringLiteral("label;50.5;10;120;20;;default;12"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->frame(), QRectF(50.5, 10, 120, 20));
    // 10 above the bottom of a 100-high parent, 20 high: its top is 70 from the parent's top.
    EXPECT_EQ(item->topLeftFrame(100), QRectF(50.5, 70, 120, 20));
    // Bad numbers do not reject the item: x and the empty field read as 0, 7px as its leading 7,
    // and the negative height is kept.
    const auto junk = LayoutItem::parse(QStringLiteral("img;x;7px;;-3;a"));
    ASSERT_TRUE(junk);
    EXPECT_EQ(junk->frame(), QRectF(0, 7, 0, -3));
}

TEST(LayoutItemNotation, Fonts)
{
    const auto bold = LayoutItem::font(QStringLiteral("bold"), 16);
    ASSERT_TRUE(bold);
    // family() returns the name that was asked for, not the face the system finds, so this holds
    // on machines without Helvetica.
    EXPECT_EQ(bold->family(), QStringLiteral("Helvetica"));
    EXPECT_TRUE(bold->bold());
    EXPECT_EQ(bold->pixelSize(), 16);

    const auto plain = LayoutItem::font(QStringLiteral("default"), 12);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->family(), QStringLiteral("Helvetica"));
    EXPECT_FALSE(plain->bold());

    // The word italic selects another family; the test expects no slanted Helvetica.
    const auto heiti = LayoutItem::font(QStringLiteral("italic"), 14);
    ASSERT_TRUE(heiti);
    EXPECT_EQ(heiti->family(), QStringLiteral("Heiti SC"));

    // A name that is neither a keyword nor a known face gives no font at all, and neither does an
    // empty one, so callers have to check.
    EXPECT_FALSE(LayoutItem::font(QStringLiteral("No Such Face 9x"), 12));
    EXPECT_FALSE(LayoutItem::font(QString(), 12));
}

struct ColourCase
{
    const char* text;
    QColor expected;
};

TEST(LayoutItemNotation, Colours)
{
    // Returned for text that does not have three or four numbers; it is slightly transparent,
    // unlike a plain three-number colour.
    const QColor fallback = QColor::fromRgbF(44 / 255.f, 167 / 255.f, 234 / 255.f, 0.75f);
    // Colour parts run from 0 to 255, but the fourth number is an alpha from 0 to 1, and 1 when
    // left out. Five numbers are not cut down to four; they give the fallback.
    const ColourCase cases[] = {
        {"255,0,0", QColor::fromRgbF(1, 0, 0, 1)},
        {"10,10,10,1", QColor::fromRgbF(10 / 255.f, 10 / 255.f, 10 / 255.f, 1)},
        {"0,0,255,0.5", QColor::fromRgbF(0, 0, 1, 0.5f)},
        {"255,0", fallback},
        {"", fallback},
        {"1,2,3,4,5", fallback},
    };
    for (const ColourCase& c : cases) {
        const QColor got = LayoutItem::color(QString::fromUtf8(c.text));
        // QColor stores rounded channel values, so they are compared with a small tolerance.
        EXPECT_NEAR(got.redF(), c.expected.redF(), 1e-3) << c.text;
        EXPECT_NEAR(got.greenF(), c.expected.greenF(), 1e-3) << c.text;
        EXPECT_NEAR(got.blueF(), c.expected.blueF(), 1e-3) << c.text;
        EXPECT_NEAR(got.alphaF(), c.expected.alphaF(), 1e-3) << c.text;
    }
}

struct StyleCase
{
    const char* item;
    int pixelSize;
    // Says only whether a colour is present; its value is covered by the colour test.
    bool coloured;
    Qt::Alignment alignment;
};

TEST(LayoutItemNotation, LabelFontColourAndAlignmentByFieldCount)
{
    // Each further field adds one setting: the seventh names the font, with size 14 until the
    // eighth gives one, the ninth is the colour and the tenth the alignment. An eleventh field
    // puts a label back to centred, and a textField ignores the alignment word.
    const StyleCase cases[] = {
        {"label;0;0;10;10;t;bold", 14, false, Qt::AlignHCenter},
        {"label;0;0;10;10;t;default;12", 12, false, Qt::AlignHCenter},
        {"label;0;0;10;10;t;default;12;10,10,10,1", 12, true, Qt::AlignHCenter},
        {"label;0;0;10;10;t;default;12;10,10,10,1;left", 12, true, Qt::AlignLeft},
        {"label;0;0;10;10;t;default;12;10,10,10,1;right", 12, true, Qt::AlignRight},
        {"label;0;0;10;10;t;default;12;10,10,10,1;mid", 12, true, Qt::AlignHCenter},
        {"label;0;0;10;10;t;default;12;10,10,10,1;left;x", 12, true, Qt::AlignHCenter},
        {"textView;0;0;10;10;t;default;13;1,2,3;left", 13, true, Qt::AlignLeft},
        {"textField;0;0;10;10;t;default;11;1,2,3;left", 11, true, Qt::AlignHCenter},
    };
    for (const StyleCase& c : cases) {
        const auto item = LayoutItem::parse(QString::fromUtf8(c.item));
        ASSERT_TRUE(item) << c.item;
        // Has to stop the test when it fails, because the font is dereferenced on the next line.
        ASSERT_TRUE(item->itemFont()) << c.item;
        EXPECT_EQ(item->itemFont()->pixelSize(), c.pixelSize) << c.item;
        EXPECT_EQ(item->itemColor().has_value(), c.coloured) << c.item;
        EXPECT_EQ(item->alignment(), c.alignment) << c.item;
    }
}

TEST(LayoutItemNotation, TextFieldTagAndDelegateByFieldCount)
{
    // For a text field the tenth field is a tag, where a label has its alignment. The eleventh
    // asks for a delegate just by being there; its text, here x, does not matter.
    const auto nine = LayoutItem::parse(QStringLiteral("textField;0;0;1;1;t;default;12;1,1,1"));
    const auto ten = LayoutItem::parse(QStringLiteral("textField;0;0;1;1;t;default;12;1,1,1;7"));
    const auto eleven =
        LayoutItem::parse(QStringLiteral("textField;0;0;1;1;t;default;12;1,1,1;7;x"));
    ASSERT_TRUE(nine && ten && eleven);
    EXPECT_FALSE(nine->tag());
    EXPECT_EQ(ten->tag(), 7);
    EXPECT_FALSE(ten->wantsDelegate());
    EXPECT_EQ(eleven->tag(), 7);
    EXPECT_TRUE(eleven->wantsDelegate());
}

class RecordingResponse : public LayoutResponse
{
public:
    // Stores the text and not the field, so the record shows what it held at the moment of the
    // call.
    void controlTextDidChange(QLineEdit* field) override { changed << field->text(); }
    QStringList changed;
};

class LayoutItemBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The height of 200 matters: items measure y from the bottom, so the expected tops below
        // are 200 - y - height.
        parent.resize(300, 200);
        parent.show();
    }

    // The returned pointers belong to parent, not to the caller.
    QList<QWidget*> build(const QStringList& items)
    {
        QList<QWidget*> controls;
        LayoutItemBuilder::createControls(&parent, controls, items, &response);
        return controls;
    }

    QWidget parent;
    RecordingResponse response;
};

TEST_F(LayoutItemBuilderTest, ControlsComeInItemOrderAndSkipWhatIsNotUnderstood)
{
    // The slider is an unknown kind and the btnText is one field short. Both are left out without
    // a gap, so the image is at index 1 and not 3.
    const QList<QWidget*> controls = build({
        QStringLiteral("label;10;170;100;20;标题"),
        QStringLiteral("slider;0;0;10;10;x"),
        QStringLiteral("btnText;1;2;3;4;act:;1"),
        QStringLiteral("img;15;3;42;42;默认头像"),
        QStringLiteral("textView;0;0;300;50;正文;default;12;72,72,72,1;left"),
    });
    ASSERT_EQ(controls.size(), 3);
    EXPECT_TRUE(qobject_cast<AppLabel*>(controls[0]));
    EXPECT_TRUE(qobject_cast<AppImageView*>(controls[1]));
    EXPECT_TRUE(qobject_cast<MessageTextView*>(controls[2]));
    for (QWidget* control : controls)
        EXPECT_EQ(control->parentWidget(), &parent);
    // 200 - 170 - 20 = 10 for the label, and 200 - 3 - 42 = 155 for the image.
    EXPECT_EQ(controls[0]->geometry(), QRect(10, 10, 100, 20));
    EXPECT_EQ(controls[1]->geometry(), QRect(15, 155, 42, 42));
    EXPECT_FALSE(static_cast<AppImageView*>(controls[1])->image().isNull());
    auto* text = static_cast<MessageTextView*>(controls[2]);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->toPlainText(), QStringLiteral("正文"));
}

TEST_F(LayoutItemBuilderTest, ImageButtonKeepsItsThreeStateImages)
{
    // The first item names three images, for normal, hover and pressed; the second stops after two
    // and so has nine fields, the fewest that still parse.
    const QList<QWidget*> controls = build({
        QStringLiteral(
            "btnImg;114;6;34;25;feedBackBtnDown:;1;意见反馈（普通状态）;意见反馈（鼠标移入）;"
            "意见反馈（点击状态）"),
        QStringLiteral("btnImg;0;0;34;25;other:;2;意见反馈（普通状态）;意见反馈（鼠标移入）"),
    });
    ASSERT_EQ(controls.size(), 2);
    auto* full = qobject_cast<AppButton*>(controls[0]);
    auto* short9 = qobject_cast<AppButton*>(controls[1]);
    ASSERT_TRUE(full && short9);
    EXPECT_EQ(full->geometry(), QRect(114, 169, 34, 25));
    EXPECT_EQ(full->tag(), 1);
    EXPECT_TRUE(full->changeImageOnMouse());
    // With all three names given, the normal and hover images are also kept as originals, which
    // allows the button to go back to them after a swap.
    EXPECT_FALSE(full->image().isNull());
    EXPECT_FALSE(full->originImage().isNull());
    EXPECT_FALSE(full->originAlternateImage().isNull());
    EXPECT_FALSE(full->highlightImage().isNull());
    EXPECT_EQ(short9->tag(), 2);
    // With two names the hover image is still set as the alternate, but no originals and no
    // pressed image are stored.
    EXPECT_FALSE(short9->alternateImage().isNull());
    EXPECT_TRUE(short9->originImage().isNull());
    EXPECT_TRUE(short9->highlightImage().isNull());
}

TEST_F(LayoutItemBuilderTest, ButtonsCallTheirActionByNameAndIgnoreUnknownOnes)
{
    QList<int> clicked;
    // The name has to match the action field of the item exactly, colon included.
    response.setAction(QStringLiteral("sendDown:"),
                       [&](AppButton* sender) { clicked << sender->tag(); });
    const QList<QWidget*> controls = build({
        QStringLiteral("btnText;0;0;80;30;sendDown:;4;发送;bold;13"),
        QStringLiteral("btnText;100;0;80;30;missing:;5;取消"),
    });
    ASSERT_EQ(controls.size(), 2);
    auto* send = static_cast<AppButton*>(controls[0]);
    EXPECT_EQ(send->text(), QStringLiteral("发送"));
    EXPECT_TRUE(send->font().bold());
    EXPECT_EQ(send->font().pixelSize(), 13);
    ViewEvents::click(send, Qt::LeftButton);
    // No action is registered as missing:, so this click passes without effect and only tag 4 is
    // recorded.
    ViewEvents::click(static_cast<AppButton*>(controls[1]), Qt::LeftButton);
    EXPECT_EQ(clicked, QList<int>{4});
}

TEST_F(LayoutItemBuilderTest, TextFieldsReportEditsOnlyWhenTheyAsk)
{
    // The two differ in the eleventh field: only the second has one, and only its edits reach the
    // response.
    const QList<QWidget*> controls = build({
        QStringLiteral("textField;0;0;100;20;a;default;12;0,0,0,1;3"),
        QStringLiteral("textField;0;30;100;20;b;default;12;0,0,0,1;4;delegate"),
    });
    ASSERT_EQ(controls.size(), 2);
    auto* plain = qobject_cast<QLineEdit*>(controls[0]);
    auto* reporting = qobject_cast<QLineEdit*>(controls[1]);
    ASSERT_TRUE(plain && reporting);
    EXPECT_EQ(LayoutItemBuilder::tagOf(plain), 3);
    EXPECT_EQ(LayoutItemBuilder::tagOf(reporting), 4);
    EXPECT_EQ(plain->alignment(), Qt::AlignCenter);
    // Setting the text from code counts as an edit here, so no key events are needed.
    plain->setText(QStringLiteral("x"));
    reporting->setText(QStringLiteral("y"));
    EXPECT_EQ(response.changed, QStringList{QStringLiteral("y")});
}

TEST_F(LayoutItemBuilderTest, AResponseObjectThatWentAwayIsNotCalled)
{
    // Deriving from QObject as well is what allows its deletion to be noticed; a plain
    // LayoutResponse gives no such sign.
    struct ObjectResponse : QObject, LayoutResponse
    {
        int calls = 0;
    };
    auto* owner = new ObjectResponse;
    owner->setAction(QStringLiteral("go:"), [owner](AppButton*) { ++owner->calls; });
    QList<QWidget*> controls;
    LayoutItemBuilder::createControls(&parent, controls,
                                      {QStringLiteral("btnText;0;0;80;30;go:;1;走")}, owner);
    ASSERT_EQ(controls.size(), 1);
    auto* button = static_cast<AppButton*>(controls[0]);
    ViewEvents::click(button, Qt::LeftButton);
    // Shows that the action is connected, so the silence after the deletion means something.
    EXPECT_EQ(owner->calls, 1);
    // The button belongs to parent and outlives its response.
    delete owner;
    ViewEvents::click(button, Qt::LeftButton); // must not touch the deleted response
}

TEST(AppLabel, WrapsByCharacterAndCutsTheLastLine)
{
    QFont font;
    font.setPixelSize(13);
    const QFontMetricsF metrics(font);
    // Rounded up with a pixel to spare, so that two lines fit whatever the fractional line spacing
    // is.
    const QSize twoLines(120, int(std::ceil(metrics.lineSpacing() * 2)) + 1);
    // Sixty wide characters without a space: far too many for two lines of 120 pixels at size 13,
    // and with no word boundary to break at.
    const QString longText(60, QChar(0x5B57));
    const QStringList cut = AppLabel::visibleLines(longText, font, twoLines);
    ASSERT_EQ(cut.size(), 2);
    EXPECT_TRUE(cut[1].endsWith(QChar(0x2026)));
    // The width includes the ellipsis, so characters have to give way to make room for it.
    EXPECT_LE(metrics.horizontalAdvance(cut[1]), 120);
    // Only the last line is altered; the first is an unchanged piece of the text.
    EXPECT_EQ(cut[0], longText.left(cut[0].size()));

    // Text that fits is returned alone, with no ellipsis and no empty second line.
    const QStringList whole = AppLabel::visibleLines(QStringLiteral("短"), font, twoLines);
    EXPECT_EQ(whole, QStringList{QStringLiteral("短")});
    // A single long word is broken between letters and fills all three lines of 40 pixels;
    // breaking at words would leave it on one.
    const QStringList word =
        AppLabel::visibleLines(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"), font,
                               QSize(40, int(std::ceil(metrics.lineSpacing() * 3)) + 1));
    EXPECT_EQ(word.size(), 3);
    EXPECT_TRUE(word[0].startsWith(QStringLiteral("abc")));
}

TEST_F(LayoutItemBuilderTest, AWindowFromItemsLooksRight)
{
    parent.resize(360, 220);
    // Without this a child-less area of the parent would not be painted in the white set below.
    parent.setAutoFillBackground(true);
    QPalette colours = parent.palette();
    colours.setColor(QPalette::Window, Qt::white);
    parent.setPalette(colours);
    // 360 - 65 gives 295, so the long department label ends short of the right edge and has to be
    // cut.
    const QString width = QString::number(360 - 65);
    // A larger y is higher up in the window of 220: the name at 185 gets the top 220 - 185 - 20 =
    // 15, and the department at 163 gets 37, below it.
    const QList<QWidget*> controls = build({
        QStringLiteral("img;15;163;42;42;默认男头像"),
        QStringLiteral("label;68;185;160;20;张三丰;default;14;72,72,72,1;left"),
        QStringLiteral("label;68;163;") + width +
            QStringLiteral(
                ";20;技术部 · 研发中心 · 客户端组 · 一个很长很长很长的部门名字;default;12;"
                "179,163,158,1;left"),
        QStringLiteral(
            "label;15;95;330;60;这是一段会按字符换行的较长说明文字，超出的最后一行会以省略号结束，"
            "这样窗口里的文字不会溢出它的边框，也不会盖住下面的输入框和按钮，无论它有多长。;"
            "default;13;10,10,10,1;left"),
        QStringLiteral("textField;15;55;220;26;13800000000;default;13;10,10,10,1;1"),
        QStringLiteral("btnText;245;55;100;26;sendDown:;2;发送验证码;default;13"),
        QStringLiteral(
            "btnImg;15;10;34;25;feedBackBtnDown:;3;意见反馈（普通状态）;意见反馈（鼠标移入）;"
            "意见反馈（点击状态）"),
        QStringLiteral("label;55;12;200;20;意见反馈;default;12;143,143,148,1;left"),
    });
    // All eight strings are understood; one that failed to parse would simply be missing from the
    // list.
    EXPECT_EQ(controls.size(), 8);
    parent.show();
    const QString dir = QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    // Only the saving is checked; whether the window looks right can be seen in the picture alone.
    EXPECT_TRUE(parent.grab().save(dir + QStringLiteral("/layout-items.png")));
}

} // namespace
