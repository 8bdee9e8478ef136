#pragma once

#include <QtCore/QByteArray>

struct stat;

// Whether an open file is still the one a name gives: a lock whose holder removes the file
// before it lets go is held only by whoever holds the file the name still gives.
namespace NamedFile {

// The same file: one device and one inode.
bool same(const struct stat& a, const struct stat& b);
// Whether `fd` is the file at `path` now.
bool isNamed(int fd, const QByteArray& path);

} // namespace NamedFile
