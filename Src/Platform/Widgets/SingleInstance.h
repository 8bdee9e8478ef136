#pragma once

#include <QtCore/QObject>
#include <memory>
#include <mutex>

class QLocalServer;
class QLockFile;

// One running instance per user: the first launch listens on a local socket that only its user
// can reach; a later launch asks it to come forward and then ends. The socket lies in the
// session's runtime folder, which another session (a remote login) does not share, so the data
// folder given is also held by a lock file in it. A living holder keeps flock() on that file and
// the kernel drops it with the holder, so that decides whether a lock that is there is held,
// whatever process number the lock names: a sandbox's first process is the next run's too, and
// after a reboot the number may be another user's process. Only where flock() cannot tell is the
// named process looked for. A lock with no holder is taken over in place, which a full disk also
// allows: held by an open descriptor and rewritten to name this process.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString& key = QStringLiteral("Tessel"),
                            const QString& dataFolder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this is the first instance (it now listens), or when the data folder is held by
    // a process that no socket of this session reaches (see holdsDataFolder); false when another
    // one runs and has been asked to come forward.
    bool start();
    bool isPrimary() const { return m_server != nullptr; }
    QString serverName() const { return m_name; }
    // After start(): false when another process holds the data folder; this one must not use it.
    bool holdsDataFolder() const { return m_holdsData; }
    enum class FolderLock { Held, Unlockable, HeldElsewhere };
    // The data folder's lock as it stands now; one that could not be made (a folder that takes
    // no writes) is tried again. Safe from any thread.
    FolderLock holdDataFolder();
    QString lockFilePath() const;
    // Says on stderr and in an alert that the data folder is in use elsewhere; returns when the
    // alert is closed.
    void showDataFolderInUse() const;

Q_SIGNALS:
    void activationRequested();

private:
    bool askRunningInstance() const;
    enum class TakeOver { Taken, HeldElsewhere, Unwritable, Gone };
    // Holds the existing lock file, which no process holds, without making a new one. Gone when
    // the file went meanwhile: a new lock can be made.
    TakeOver takeOverLeftLock();
    void readRequest(class QLocalSocket* socket);

    QString m_name;
    QString m_dataFolder;
    QLocalServer* m_server = nullptr;
    std::mutex m_lockMutex;
    std::unique_ptr<QLockFile> m_lock;
    // The lock file taken over in place, or -1.
    int m_takenLock = -1;
    bool m_holdsData = true;
};
