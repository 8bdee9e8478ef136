#include "Platform/SettingsFile.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSettings>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

class OwnedFd
{
public:
    explicit OwnedFd(int fd) : m_fd(fd) {}
    ~OwnedFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

SettingsFile::Identity identityFrom(const struct stat& st)
{
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// QSettings keeps every file it parsed, per path, and parses it again only when its size or its
// modification time in milliseconds changed: a file put in place with the size and millisecond
// of a version read before would be answered from that old version by the next read in this
// process. Every file put in place therefore gets a millisecond later than any seen at its path.
class NewestTimes
{
public:
    static NewestTimes& instance()
    {
        static NewestTimes* times = new NewestTimes;
        return *times;
    }

    void note(const QString& path, const SettingsFile::Identity& identity)
    {
        if (identity.size < 0)
            return;
        const qint64 ms = identity.mtimeNs / 1000000;
        std::lock_guard lock(m_mutex);
        qint64& newest = m_newestMs[key(path)];
        newest = std::max(newest, ms);
    }

    struct timespec next(const QString& path)
    {
        qint64 ms = QDateTime::currentMSecsSinceEpoch();
        {
            std::lock_guard lock(m_mutex);
            ms = std::max(ms, m_newestMs.value(key(path)) + 1);
        }
        return {time_t(ms / 1000), long(ms % 1000) * 1000000};
    }

private:
    // QSettings' own key for a file.
    static QString key(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

    std::mutex m_mutex;
    QHash<QString, qint64> m_newestMs;
};

QString stagePrefix(const QString& fileName)
{
    return fileName + QStringLiteral(".new-");
}

// Unlinks the files in `dir` whose names start with `prefix`: a stage, QSaveFile's file for it
// and QLockFile's lock of it.
void unlinkStartingWith(int dir, const QString& folder, const QString& prefix)
{
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (name.startsWith(prefix))
            ::unlinkat(dir, QFile::encodeName(name).constData(), 0);
    }
}

// The new file, beside the settings under a name of its own, made empty and private first:
// QSaveFile keeps an existing file's rights. Unlinked with its leftovers unless it was put in
// place.
class Stage
{
public:
    Stage(int dir, const QString& folder, const QString& fileName) : m_dir(dir), m_folder(folder)
    {
        for (int attempt = 0; attempt < 4 && m_name.isEmpty(); ++attempt) {
            const QString name = stagePrefix(fileName) +
                                 QString::number(QRandomGenerator::global()->generate64(), 16);
            const int fd = ::openat(dir, QFile::encodeName(name).constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0) {
                ::close(fd);
                m_name = name;
            } else if (errno != EEXIST) {
                return;
            }
        }
    }
    ~Stage()
    {
        if (!m_name.isEmpty() && !m_placed)
            unlinkStartingWith(m_dir, m_folder, m_name);
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    bool made() const { return !m_name.isEmpty(); }
    QString name() const { return m_name; }
    QByteArray nativeName() const { return QFile::encodeName(m_name); }
    QString path() const { return m_folder + QLatin1Char('/') + m_name; }
    void placed() { m_placed = true; }

private:
    int m_dir;
    QString m_folder;
    QString m_name;
    bool m_placed = false;
};

// Whether the stage holds exactly `keys`, all of it. QSaveFile takes a last flush that ran out of
// room as done, so a file cut short can come back as written. Every line QSettings writes ends in
// a newline (newlines in values are escaped): a cut file lacks the last one or whole key lines.
// It is parsed under a path never used before, which QSettings has no parsed copy of; its copy
// under the stage's own path is what the writer meant to write, not what reached the disk.
bool isWhole(int dir, const Stage& stage, QStringList keys)
{
    const OwnedFd file(
        ::openat(dir, stage.nativeName().constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st = {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0)
        return false;
    if (keys.isEmpty()) {
        if (st.st_size != 0)
            return false;
    } else {
        char last = 0;
        if (st.st_size == 0 || ::pread(file.get(), &last, 1, st.st_size - 1) != 1 || last != '\n')
            return false;
    }
    const QSettings back(QStringLiteral("/proc/self/fd/%1/").arg(dir) + stage.name(),
                         QSettings::IniFormat);
    if (back.status() != QSettings::NoError)
        return false;
    QStringList found = back.allKeys();
    found.sort();
    keys.sort();
    return found == keys;
}

std::nullopt_t notWritten(QString* why, const QString& reason)
{
    if (why)
        *why = reason;
    return std::nullopt;
}

} // namespace

namespace SettingsFile {

Identity identityOf(const QString& path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return identityFrom(st);
}

Contents read(const QString& path)
{
    Contents contents;
    // Taken before the read: a file replaced meanwhile then differs and is read again.
    contents.identity = identityOf(path);
    {
        const QSettings file(path, QSettings::IniFormat);
        const QStringList keys = file.allKeys();
        for (const QString& key : keys)
            contents.values.insert(key, file.value(key));
        contents.readable = file.status() != QSettings::AccessError;
    }
    NewestTimes::instance().note(path, contents.identity);
    NewestTimes::instance().note(path, identityOf(path));
    return contents;
}

std::optional<Identity> replace(const QString& path, const Values& values, QString* why)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString fileName = info.fileName();
    const OwnedFd dir(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return notWritten(why, QStringLiteral("its folder cannot be opened"));
    // Nobody writes without the lock: what is there was left by a writer that was killed.
    unlinkStartingWith(dir.get(), folder, stagePrefix(fileName));
    NewestTimes::instance().note(path, identityOf(path));

    Stage stage(dir.get(), folder, fileName);
    if (!stage.made())
        return notWritten(why, QStringLiteral("no new file can be made beside it"));
    QStringList keys;
    {
        QSettings out(stage.path(), QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            out.setValue(it.key(), it.value());
        out.sync();
        if (out.status() != QSettings::NoError)
            return notWritten(why, QStringLiteral("the new file could not be written"));
        keys = out.allKeys();
    }
    if (!isWhole(dir.get(), stage, keys))
        return notWritten(why, QStringLiteral("the new file did not reach the disk whole"));

    const OwnedFd staged(
        ::openat(dir.get(), stage.nativeName().constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st = {};
    if (!staged.valid() || ::fstat(staged.get(), &st) != 0)
        return notWritten(why, QStringLiteral("the new file cannot be opened"));
    const struct timespec times[2] = {{0, UTIME_OMIT}, NewestTimes::instance().next(path)};
    if (((st.st_mode & 077) != 0 && ::fchmod(staged.get(), 0600) != 0) ||
        ::futimens(staged.get(), times) != 0 || ::fsync(staged.get()) != 0 ||
        ::fstat(staged.get(), &st) != 0)
        return notWritten(why, QStringLiteral("the new file could not be flushed to the disk"));
    if (::renameat(dir.get(), stage.nativeName().constData(), dir.get(),
                   QFile::encodeName(fileName).constData()) != 0)
        return notWritten(why, QStringLiteral("the new file could not take the old one's place"));
    stage.placed();
    // The new name lasts a power cut only once the folder reaches the disk; the file in place is
    // whole either way, so a failure here costs no write.
    ::fsync(dir.get());
    const Identity identity = identityFrom(st);
    NewestTimes::instance().note(path, identity);
    return identity;
}

} // namespace SettingsFile
