#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <memory>

// Settings kept in an INI file, by default Paths::configRoot()/Tessel.conf. Keys are stored exactly
// as given ("/" does not open a group). An INI file keeps texts and bytes but not number types, so
// read numbers and flags through the typed getters. Archived records are stored as bytes.
// Reads answer from memory. A change is written by the main thread's event loop soon after, or at
// once by synchronize(); a write replaces the file only with a new one known whole. A write that
// cannot take the file's lock within a short wait, or cannot write the whole new file, is said in
// the log and leaves the file as it was; what changed stays pending and is tried again on the main
// thread after a pause that grows from a second to half a minute.
class UserDefaults
{
public:
    static UserDefaults& standard();

    explicit UserDefaults(const QString& filePath);
    ~UserDefaults(); // writes what is pending, when it can
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    QString stringForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;
    bool contains(const QString& key) const;
    // Every key, as it was given.
    QStringList allKeys() const;
    void removeObjectForKey(const QString& key);
    void synchronize();
    void clear();

    QString filePath() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
