#pragma once

#include <QtCore/QObject>

class QLocalServer;

// One running instance per user: the first launch listens on a local socket that only its user
// can reach; a later launch asks it to come forward and then ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString& key = QStringLiteral("Tessel"),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this is the first instance (it now listens); false when another one runs and
    // has been asked to come forward.
    bool start();
    bool isPrimary() const { return m_server != nullptr; }
    QString serverName() const { return m_name; }

Q_SIGNALS:
    void activationRequested();

private:
    bool askRunningInstance() const;
    void readRequest(class QLocalSocket* socket);

    QString m_name;
    QLocalServer* m_server = nullptr;
};
