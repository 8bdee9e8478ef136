// The temporary home of a benchmark run by hand is gone when the program has ended, also the
// settings the user defaults write while they are destroyed after main.
#include "../bench/BenchHome.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

TEST(BenchHomeTest, NothingIsLeftInTheTemporaryFolderAfterExit)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QByteArray tmp = scratch.path().toUtf8();
    EXPECT_EXIT(
        {
            // A benchmark's main: its own temporary folder, no home given.
            qputenv("TMPDIR", tmp);
            qunsetenv("TESSEL_HOME");
            {
                BenchHome home;
                UserDefaults::standard().setValue(QStringLiteral("benchKey"), 1);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(
        QDir(scratch.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        << qPrintable(QDir(scratch.path())
                          .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                          .join(QLatin1Char(' ')));
}
