#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <memory>

// Settings kept in an INI file, by default Paths::configRoot()/Tessel.conf. Keys are stored exactly
// as given ("/" does not open a group). An INI file keeps texts and bytes but not number types, so
// read numbers and flags through the typed getters. Archived records are stored as bytes.
class UserDefaults
{
public:
    static UserDefaults& standard();

    explicit UserDefaults(const QString& filePath);
    ~UserDefaults(); // writes what is pending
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
