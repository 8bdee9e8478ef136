// The local server's sources, seed and notes name no host but a loopback address: nothing it
// hands out sends a client to the machine's resolver. XML namespace names are not addresses.
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <gtest/gtest.h>

namespace {

TEST(LoopbackOnlyTest, TheDevserverNamesNoHostOutsideTheMachine)
{
    static const QRegularExpression address(
        QStringLiteral(R"((?:https?|ftp)://([^/:'"\s%<>\\]+))"));
    static const QRegularExpression loopback(
        QStringLiteral(R"(^(127\.\d+\.\d+\.\d+|\[::1\]|localhost)$)"));
    static const QStringList namespaces{QStringLiteral("jabber.org"),
                                        QStringLiteral("etherx.jabber.org")};
    QDirIterator files(QStringLiteral(TESSEL_SOURCE_DIR "/tools/devserver"), QDir::Files,
                       QDirIterator::Subdirectories);
    int read = 0;
    QStringList found;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        ++read;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (int i = 0; i < lines.size(); ++i) {
            for (const QRegularExpressionMatch& m : address.globalMatch(lines.at(i))) {
                const QString host = m.captured(1);
                if (!loopback.match(host).hasMatch() && !namespaces.contains(host))
                    found << QStringLiteral("%1:%2 %3").arg(file.fileName()).arg(i + 1).arg(host);
            }
        }
    }
    EXPECT_GT(read, 10);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

} // namespace
