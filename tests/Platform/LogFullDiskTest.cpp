/*
 * Fills a small tmpfs under a working file logger, logs errors that no longer fit, frees the space
 * and reads the log back. The check adds up plain and folded lines, so that no error is lost or
 * counted twice. Mounting needs rights that a normal user may lack, in which case the test is
 * skipped.
 */
#include "Platform/FileLogger.h"
#include "Platform/Log.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The store's errors while the disk is full reach the log file once it has room again: each
// distinct line once, a repeated one with its count, and the file holds whole lines only.
TEST(LogFullDiskTest, ErrorsLoggedWhileTheDiskIsFullAreWrittenOnceThereIsRoom)
{
    const TestSupport::MountedTmpfs tmpfs(QStringLiteral("full-disk"), 256);
    const QString folder = tmpfs.path();
    if (folder.isEmpty())
        GTEST_SKIP() << "cannot mount a tmpfs here; run as root";

    auto logger = std::make_shared<FileLogger>(folder + QStringLiteral("/Log"));
    const std::shared_ptr<FileLogger> previous = Log::setFileLogger(logger);
    // Puts the previous logger back on every way out, including a failed ASSERT. It is declared
    // after tmpfs and so destroyed before it, which takes the logger out of use before the mount
    // object goes.
    struct Restore
    {
        std::shared_ptr<FileLogger> logger;
        ~Restore() { Log::setFileLogger(logger); }
    } restore{previous};

    TLOG_INFO(QStringLiteral("before the disk filled"));
    // Gets the first line into the file while there is still room; the filler then takes the rest.
    Log::flush();
    const QString filler = TestSupport::fillDisk(folder);
    ASSERT_FALSE(filler.isEmpty());

    const int repeated = 1000;
    // Logs 1000 equal errors, ten distinct ones at i = 0, 100, ... 900, and a debug line that
    // differs each round.
    for (int i = 0; i < repeated; ++i) {
        TLOG_ERROR(QStringLiteral("sqlite error 13: database or disk is full"));
        if (i % 100 == 0)
            TLOG_ERROR(QStringLiteral("sqlite error 13 in statement %1").arg(i));
        TLOG_DEBUG(QStringLiteral("presence %1").arg(i));
    }
    ASSERT_TRUE(QFile::remove(filler));
    TLOG_INFO(QStringLiteral("after the disk had room again"));
    Log::flush();

    const QByteArrayList lines = TestSupport::logLines(*logger);
    // Each line must start with time, file and line number, so the tail of a torn line would fail
    // the match.
    static const QRegularExpression stamped(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[[^\\]]*\\]\\[\\d+\\] "));
    int before = -1;
    int after = -1;
    quint64 fullCount = 0;
    int fullLines = 0;
    QList<int> statements;
    bool summary = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        ASSERT_TRUE(stamped.match(QString::fromUtf8(line)).hasMatch()) << line.constData();
        if (line.endsWith("] before the disk filled"))
            before = i;
        if (line.endsWith("] after the disk had room again"))
            after = i;
        if (line.contains("could not be written to the log"))
            summary = true;
        if (line.contains("] sqlite error 13: database or disk is full")) {
            ++fullLines;
            static const QRegularExpression times(QStringLiteral("full \\((\\d+) times, "));
            const QRegularExpressionMatch m = times.match(QString::fromUtf8(line));
            // A folded line counts as often as it says and a plain one once: three plain lines and
            // one with "(997 times, " give 1000.
            fullCount += m.hasMatch() ? m.captured(1).toULongLong() : 1;
        }
        const qsizetype at = line.indexOf("] sqlite error 13 in statement ");
        // 31 is the length of the searched text, so what remains is the statement number. toInt()
        // gives 0 if anything follows the number.
        if (at >= 0)
            statements << line.mid(at + 31).toInt();
    }
    EXPECT_TRUE(summary);
    EXPECT_EQ(before, 0);
    // The last line logged must also be last in the file, after everything held back while the
    // disk was full.
    EXPECT_EQ(after, lines.size() - 1);
    EXPECT_EQ(fullCount, quint64(repeated)) << "in " << fullLines << " lines";
    // What still fitted in the file's last page is written as it came; the rest is folded.
    EXPECT_LT(fullLines, 100) << "repeats are folded";
    // Sorted because this check is about which errors arrived, not their order.
    std::sort(statements.begin(), statements.end());
    QList<int> expected;
    for (int i = 0; i < repeated; i += 100)
        expected << i;
    EXPECT_EQ(statements, expected) << "each distinct error once";
}

} // namespace
