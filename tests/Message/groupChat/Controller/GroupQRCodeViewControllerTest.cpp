// ctest-label: ui
#include "Message/groupChat/Controller/GroupQRCodeViewController.h"
#include "Base/Model/AppGroup.h"
#include "support/TestSupport.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

namespace {

// What an independent decoder reads in the picture; empty when it reads nothing.
QString decode(const QPixmap& picture, const QString& name)
{
    const QString path = TestSupport::freshDir(QStringLiteral("qr")) + QLatin1Char('/') + name;
    // The bracketed markers keep a failed save or a hanging decoder apart from an empty result,
    // which means that no code was read.
    if (!picture.save(path, "PNG"))
        return QStringLiteral("<not saved>");
    QProcess zbar;
    // With --raw the tool prints the bare content without a type prefix, and -q drops its
    // statistics, so only a line end is left to trim.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (!zbar.waitForFinished(10000))
        return QStringLiteral("<zbarimg hung>");
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

TEST(GroupQRCodeViewControllerTest, TheCodeShownDecodesToTheGroupsJoinText)
{
    // The decoder is an outside program, so a machine without it skips the test instead of failing
    // it.
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        GTEST_SKIP() << "zbarimg (zbar-tools) is needed";
    GroupQRCodeViewController page;
    page.resize(500, 420);
    page.show();
    struct Case
    {
        QString jid;
        int members;
        QString count;
    };
    // The cases cover a usual group, a count of zero and a long jid. The longer text needs a
    // denser code, yet the picture must keep its width.
    for (const Case& c : {Case{QStringLiteral("g102@conference.q"), 3, QStringLiteral("已有：3人")},
                          Case{QStringLiteral("c1@conference.q"), 0, QStringLiteral("已有：0人")},
                          Case{QStringLiteral("a-rather-long-group-name-0123456789@conference.q"),
                               498, QStringLiteral("已有：498人")}}) {
        auto group = std::make_shared<AppGroup>();
        group->Jid = c.jid;
        group->memberCount = c.members;
        group->type = AppGroup::Custom;
        page.setAppGroup(group);
        EXPECT_EQ(page.groupMemberCountLab()->text(), c.count);
        EXPECT_EQ(page.codeImg()->pixmap().width(), GroupQRCodeViewController::kQRCodeSize)
            << c.jid.toStdString();
        // Read from what the page shows, margin included.
        EXPECT_EQ(decode(page.codeImg()->grab(), c.jid + QStringLiteral(".png")),
                  QStringLiteral("TSGroup") + c.jid);
    }
    // Null is a valid argument and must remove the previous group's code.
    page.setAppGroup(nullptr);
    EXPECT_TRUE(page.codeImg()->pixmap().isNull());
}

} // namespace
