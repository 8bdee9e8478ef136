// ctest-label: ui
#include "Snip/ToolContainer.h"
#include "Snip/ImageButton.h"
#include "Snip/SimpleLabelView.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

namespace {

// Sends real mouse presses to the toolbar's buttons and checks the tag each one reports, the
// picture each shape shows and where the buttons lie. The press goes straight to the given widget
// through sendEvent, so it is handled before the call returns and the results can be checked on
// the next line. The shape buttons act as an exclusive group, while cancel and confirm only
// report.
void press(QWidget* widget, QPoint at = QPoint(5, 5))
{
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(at), widget->mapToGlobal(QPointF(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

TEST(ToolContainerTest, TheChosenShapeShowsActiveAndCancelOrConfirmChangeNoPicture)
{
    ToolContainer bar;
    bar.resize(188, 26);
    std::vector<qint64> tags;
    bar.toolClick = [&](qint64 tag) { tags.push_back(tag); };
    const QString prefix = QStringLiteral("ScreenCapture_toolbar_");
    // The names are looked up anew on each call, so the same lambda serves before and after a
    // press. Cutting the shared prefix leaves just the shape and its state.
    auto names = [&] {
        return QStringList{bar.imageNameOf(bar.rectButton()).mid(prefix.size()),
                           bar.imageNameOf(bar.ellipseButton()).mid(prefix.size()),
                           bar.imageNameOf(bar.arrowButton()).mid(prefix.size())};
    };
    EXPECT_EQ(names(),
              (QStringList{QStringLiteral("rect_ineffect"), QStringLiteral("ellipse_ineffect"),
                           QStringLiteral("arrow_ineffect")}));
    for (ImageButton* button : {bar.rectButton(), bar.ellipseButton(), bar.arrowButton(),
                                bar.cancelButton(), bar.okButton()})
        EXPECT_FALSE(button->image().isNull()) << "every picture is in the bundle";

    press(bar.rectButton());
    press(bar.ellipseButton());
    EXPECT_EQ(names(),
              (QStringList{QStringLiteral("rect_ineffect"), QStringLiteral("ellipse_effect"),
                           QStringLiteral("arrow_ineffect")}));
    press(bar.cancelButton());
    press(bar.okButton());
    EXPECT_EQ(names()[1], QStringLiteral("ellipse_effect"));
    press(&bar, QPoint(2, 2));
    // The tags come in the order of the presses: rectangle 2, ellipse 3, cancel 0, confirm 1.
    EXPECT_EQ(tags, (std::vector<qint64>{2, 3, 0, 1})) << "the bar's background is no tool";

    // The buttons are 35 apart and 28 wide, which leaves gaps of 7. The last ends at 150 + 28 =
    // 178, so the margin is 10 on both sides of the 188 wide bar.
    const int xs[] = {10, 45, 80, 115, 150};
    ImageButton* buttons[] = {bar.rectButton(), bar.ellipseButton(), bar.arrowButton(),
                              bar.cancelButton(), bar.okButton()};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(buttons[i]->geometry(), QRect(xs[i], 0, 28, 26));
}

} // namespace
