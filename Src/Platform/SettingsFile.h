#pragma once

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <optional>

// The settings file on disk, read and written by QSettings' own INI reader and writer so that
// its form stays what QSettings reads. The file is only ever replaced by a new one made beside it
// and known whole: read back and flushed to the disk before it takes the old one's place. A write
// that falls short (a full disk, a refusing folder) leaves the old file as it was.
namespace SettingsFile {

// Keys as QSettings stores them, to their values.
using Values = QMap<QString, QVariant>;

// Which version of the file a path holds; another writer's file differs in one of these.
struct Identity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 mtimeNs = 0;

    bool operator==(const Identity&) const = default;
};

// The file's identity now; the default one when there is no file.
Identity identityOf(const QString& path);

struct Contents
{
    Values values;
    Identity identity;
    // False when the file is there but cannot be read: replacing it would lose what it holds.
    bool readable = true;
};

// Makes what reading and writing the file keeps for the whole process, so that a write from an
// exit handler registered after this call still finds it: exit handlers and statics end in the
// reverse order of their making.
void prepareForExitWrites();

// What the file holds now, with no lock taken; empty without a file. Never answered from a
// version QSettings parsed before, which it cannot tell from one of the same size and second.
Contents read(const QString& path);

// Puts a file holding exactly `values` at `path`, under the settings lock (SettingsLock), first
// removing what writers killed before it left beside the file. The new file's identity, or
// nothing with why not in `why`, the old file untouched.
std::optional<Identity> replace(const QString& path, const Values& values, QString* why);

} // namespace SettingsFile
