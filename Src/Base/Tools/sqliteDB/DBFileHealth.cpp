#include "Base/Tools/sqliteDB/DBFileHealth.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <mutex>

namespace {

struct Entry
{
    int open = 0;
    // Checked in full before its next use.
    bool suspect = false;
    // Checked in full beside its next use.
    bool unchecked = false;
    // A check found damage: moved aside at its next opening.
    bool damaged = false;
    std::shared_ptr<DBFileCheck> check;
};

struct Registry
{
    std::mutex mutex;
    QHash<QString, Entry> files;
};

// Never destroyed: queues may close during the process's exit, after other statics are gone.
Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

QString keyOf(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

bool validPageSize(quint32 size)
{
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

} // namespace

QString DBFileHealth::markerPath(const QString& path)
{
    return path + QStringLiteral("-open");
}

DBFileHealth::Header DBFileHealth::readHeader(const QString& path)
{
    QFile file(path);
    if (!file.exists() || file.size() == 0)
        return Header::Empty;
    if (!file.open(QIODevice::ReadOnly))
        return Header::Unsure;
    const QByteArray head = file.read(100);
    if (head.size() < 100 || !head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return Header::Damaged;
    const auto byte = [&](int i) { return quint32(quint8(head.at(i))); };
    quint32 pageSize = (byte(16) << 8) | byte(17);
    if (pageSize == 1)
        pageSize = 65536;
    // Page size and the fixed payload fractions of every SQLite 3 file.
    if (!validPageSize(pageSize) || byte(21) != 64 || byte(22) != 32 || byte(23) != 32)
        return Header::Damaged;
    return file.size() % pageSize == 0 ? Header::Sound : Header::Unsure;
}

bool DBFileHealth::needsFullCheck(const QString& path)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.files.value(keyOf(path)).suspect;
}

bool DBFileHealth::needsCheckBeside(const QString& path)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const Entry e = r.files.value(keyOf(path));
    if (e.check)
        return false;
    // With a connection of ours still open, the marker is ours.
    return e.unchecked || (e.open == 0 && QFile::exists(markerPath(path)));
}

std::shared_ptr<DBFileCheck> DBFileHealth::startCheck(const QString& path)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Entry& e = r.files[keyOf(path)];
    if (!e.check) {
        e.unchecked = false;
        e.check = DBFileCheck::start(path);
    }
    return e.check;
}

std::shared_ptr<DBFileCheck> DBFileHealth::runningCheck(const QString& path)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.files.value(keyOf(path)).check;
}

bool DBFileHealth::knownDamaged(const QString& path)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.files.value(keyOf(path)).damaged;
}

void DBFileHealth::checkEnded(const DBFileCheck& check, DBFileCheck::Result result)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.files.find(keyOf(check.path()));
    // A check of a file since moved aside, or cancelled at its last close, decides nothing.
    if (it == r.files.end() || it->check.get() != &check)
        return;
    it->check.reset();
    switch (result) {
    case DBFileCheck::Result::Passed:
        it->suspect = false;
        it->unchecked = false;
        break;
    case DBFileCheck::Result::Failed:
        it->damaged = true;
        it->suspect = true;
        break;
    case DBFileCheck::Result::Running:
    case DBFileCheck::Result::Unknown:
        it->unchecked = true;
        break;
    }
    if (it->open == 0 && !it->suspect && !it->unchecked)
        QFile::remove(markerPath(check.path()));
}

bool DBFileHealth::isOpen(const QString& path)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.files.value(keyOf(path)).open > 0;
}

void DBFileHealth::opened(const QString& path)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Entry& e = r.files[keyOf(path)];
    if (e.open++ == 0) {
        QFile marker(markerPath(path));
        if (marker.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            marker.close();
    }
}

void DBFileHealth::closed(const QString& path, bool corruptionSeen)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Entry& e = r.files[keyOf(path)];
    e.open = qMax(0, e.open - 1);
    if (corruptionSeen)
        e.suspect = true;
    // A check still running when the file's last connection closes is cut short; the file is
    // checked at its next opening.
    if (e.open == 0 && e.check) {
        e.check->cancel();
        e.check.reset();
        e.unchecked = true;
    }
    // A suspected or unchecked file keeps its marker, so that the next process checks it too.
    if (e.open == 0 && !e.suspect && !e.unchecked)
        QFile::remove(markerPath(path));
}

void DBFileHealth::cleared(const QString& path)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Entry& e = r.files[keyOf(path)];
    e.suspect = false;
    e.unchecked = false;
}

void DBFileHealth::suspect(const QString& path)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.files[keyOf(path)].suspect = true;
}

void DBFileHealth::movedAside(const QString& path)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Entry& e = r.files[keyOf(path)];
    e.suspect = false;
    e.unchecked = false;
    e.damaged = false;
    if (e.check) {
        e.check->cancel();
        e.check.reset();
    }
    if (e.open == 0)
        QFile::remove(markerPath(path));
}
