// Holds a data folder as a start does, for tests that need the holders to be real processes.
// Arguments: the data folder. Says "held <device>:<inode>" (the lock file it holds), "elsewhere"
// or "unlockable" on stdout, then lets go and ends when a line comes on stdin.
#include "Platform/Widgets/SingleInstance.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void waitForLine()
{
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    auto instance = std::make_unique<SingleInstance>(QStringLiteral("TesselFolderHolder"),
                                                     QFile::decodeName(argv[1]));
    switch (instance->holdDataFolder()) {
    case SingleInstance::FolderLock::Held: {
        struct stat info = {};
        if (::stat(QFile::encodeName(instance->lockFilePath()).constData(), &info) != 0)
            return 3;
        std::printf("held %llu:%llu\n", static_cast<unsigned long long>(info.st_dev),
                    static_cast<unsigned long long>(info.st_ino));
        break;
    }
    case SingleInstance::FolderLock::HeldElsewhere:
        std::printf("elsewhere\n");
        break;
    case SingleInstance::FolderLock::Unlockable:
        std::printf("unlockable\n");
        break;
    }
    std::fflush(stdout);
    waitForLine();
    instance.reset();
    return 0;
}
