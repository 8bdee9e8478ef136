#include "Platform/SettingsFile.h"

#include "Platform/NamedFile.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSettings>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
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

// A file put in place is a millisecond later than the one it replaces: its inode may be one freed
// since a reader saw an older version, which with the same size and time it would be taken for.
struct timespec laterThan(const SettingsFile::Identity& old)
{
    qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (old.size >= 0)
        ms = std::max(ms, old.mtimeNs / 1000000 + 1);
    return {time_t(ms / 1000), long(ms % 1000) * 1000000};
}

QString stagePrefix(const QString& fileName)
{
    return fileName + QStringLiteral(".new-");
}

QString readPrefix(const QString& fileName)
{
    return fileName + QStringLiteral(".read-");
}

QString randomSuffix()
{
    return QString::number(QRandomGenerator::global()->generate64(), 16);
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
            const QString name = stagePrefix(fileName) + randomSuffix();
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

bool copyAll(int from, int to)
{
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(from, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::write(to, buffer + put, size_t(got - put));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            put += n;
        }
        at += got;
    }
}

enum class Parsed { Done, NameGone, NoName };

// Hands `parse` a path to the file open at `fd` (`name` in `dir`) that QSettings has never parsed:
// it keeps a parsed copy per path and trusts it while size and modification time stay, which a
// clock of whole seconds cannot tell apart. A link to the file, or where the folder takes none, a
// copy of its bytes; NoName when neither can be made, NameGone when a writer's cleanup took it
// before it was parsed.
template <typename Parse>
Parsed parseUnderFreshName(int dir, const QString& folder, const QString& prefix,
                           const QByteArray& name, int fd, const struct stat& st, Parse&& parse)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QString fresh = prefix + randomSuffix();
        const QByteArray native = QFile::encodeName(fresh);
        struct stat made = {};
        bool linked = ::linkat(dir, name.constData(), dir, native.constData(), 0) == 0;
        if (!linked && errno == EEXIST)
            continue;
        // The name may hold a newer version by now: the one read is then copied.
        if (linked && (::fstatat(dir, native.constData(), &made, AT_SYMLINK_NOFOLLOW) != 0 ||
                       !NamedFile::same(made, st))) {
            ::unlinkat(dir, native.constData(), 0);
            linked = false;
        }
        if (!linked) {
            const OwnedFd copy(::openat(dir, native.constData(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                        0600));
            if (!copy.valid() && errno == EEXIST)
                continue;
            if (!copy.valid())
                return Parsed::NoName;
            if (!copyAll(fd, copy.get()) || ::fstat(copy.get(), &made) != 0) {
                ::unlinkat(dir, native.constData(), 0);
                return Parsed::NoName;
            }
        }
        parse(folder + QLatin1Char('/') + fresh);
        struct stat after = {};
        const bool kept = ::fstatat(dir, native.constData(), &after, AT_SYMLINK_NOFOLLOW) == 0 &&
                          NamedFile::same(after, made);
        ::unlinkat(dir, native.constData(), 0);
        return kept ? Parsed::Done : Parsed::NameGone;
    }
    return Parsed::NoName;
}

// Whether the stage holds exactly `keys`, all of it. QSaveFile takes a last flush that ran out of
// room as done, so a file cut short can come back as written. Every line QSettings writes ends in
// a newline (newlines in values are escaped): a cut file lacks the last one or whole key lines.
// QSettings' copy under the stage's own path is what the writer meant to write, not what reached
// the disk.
bool isWhole(int dir, const QString& folder, const Stage& stage, QStringList keys)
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
    bool readBack = false;
    QStringList found;
    const Parsed parsed =
        parseUnderFreshName(dir, folder, stage.name() + QLatin1Char('.'), stage.nativeName(),
                            file.get(), st, [&](const QString& fresh) {
                                const QSettings back(fresh, QSettings::IniFormat);
                                readBack = back.status() == QSettings::NoError;
                                found = back.allKeys();
                            });
    if (parsed != Parsed::Done || !readBack)
        return false;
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

void prepareForExitWrites()
{
    // QSettings' shared state (its cache of parsed files) is made by its first use.
    const QSettings made(QDir::tempPath() + QStringLiteral("/.tessel-settings-absent"),
                         QSettings::IniFormat);
}

Contents read(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const auto parseInto = [](const QString& from, Contents* contents) {
        const QSettings file(from, QSettings::IniFormat);
        const QStringList keys = file.allKeys();
        for (const QString& key : keys)
            contents->values.insert(key, file.value(key));
        contents->readable = file.status() != QSettings::AccessError;
    };
    Contents contents;
    for (int attempt = 0; attempt < 4; ++attempt) {
        contents = {};
        // Identity and contents come from this one descriptor.
        const OwnedFd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
        struct stat st = {};
        if (!file.valid() || ::fstat(file.get(), &st) != 0) {
            if (errno != ENOENT) {
                contents.identity = identityOf(path);
                contents.readable = false;
            }
            return contents;
        }
        contents.identity = identityFrom(st);
        if (st.st_size == 0)
            return contents;
        const OwnedFd dir(
            ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const Parsed parsed =
            dir.valid()
                ? parseUnderFreshName(dir.get(), folder, readPrefix(info.fileName()),
                                      QFile::encodeName(info.fileName()), file.get(), st,
                                      [&](const QString& fresh) { parseInto(fresh, &contents); })
                : Parsed::NoName;
        if (parsed == Parsed::Done)
            return contents;
        if (parsed == Parsed::NoName) {
            // A folder that takes no new file takes no replacement of this one either.
            parseInto(path, &contents);
            return contents;
        }
    }
    contents.readable = false;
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
    unlinkStartingWith(dir.get(), folder, readPrefix(fileName));
    const Identity old = identityOf(path);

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
    if (!isWhole(dir.get(), folder, stage, keys))
        return notWritten(why, QStringLiteral("the new file did not reach the disk whole"));

    const OwnedFd staged(
        ::openat(dir.get(), stage.nativeName().constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st = {};
    if (!staged.valid() || ::fstat(staged.get(), &st) != 0)
        return notWritten(why, QStringLiteral("the new file cannot be opened"));
    const struct timespec times[2] = {{0, UTIME_OMIT}, laterThan(old)};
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
    return identityFrom(st);
}

} // namespace SettingsFile
