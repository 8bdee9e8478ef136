#pragma once

#include <QtCore/QObject>
#include <mutex>

class QLocalServer;

// One running instance per user: the first launch listens on a local socket that only its user
// can reach; a later launch asks it to come forward and then ends. The socket lies in the
// session's runtime folder, which another session (a remote login) does not share, so the data
// folder given is also held by a lock file in it. The holder keeps flock() on that file and the
// kernel drops it with the holder, so that alone decides who holds it, whatever process number
// the file names: a sandbox's first process is the next run's too, and after a reboot the number
// may be another user's process. Only where flock() cannot tell is the named process looked for.
// A file nobody holds is held in place, which a full disk also allows, and rewritten to name this
// process. The holder removes the file before it lets go, so a file held is the lock only while
// the name still gives it.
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
    void readRequest(class QLocalSocket* socket);

    QString m_name;
    QString m_dataFolder;
    QLocalServer* m_server = nullptr;
    std::mutex m_lockMutex;
    // The lock file held with flock, or -1.
    int m_lock = -1;
    bool m_triedLock = false;
    bool m_holdsData = true;
};
