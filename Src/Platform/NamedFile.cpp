/*
 * Tells whether an open descriptor and a path lead to one file, by device and inode together; a
 * failed lookup answers false.
 */
#include "Platform/NamedFile.h"

#include <sys/stat.h>

namespace NamedFile {

bool same(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isNamed(int fd, const QByteArray& path)
{
    struct stat opened = {};
    struct stat named = {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.constData(), &named) == 0 &&
           same(opened, named);
}

} // namespace NamedFile
