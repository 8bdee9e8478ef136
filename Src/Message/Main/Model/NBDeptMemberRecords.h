#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <memory>
#include <mutex>

class AppUser;
class DBserver;
using AppUserPtr = std::shared_ptr<AppUser>;

// The member records of the last tree built, each with the stored row it was made from, so
// that a rebuild hands out the same record again where its row is unchanged instead of a second
// copy of the whole directory. Only rows are compared: a record once handed over is never read
// or written here again (the main thread owns it). Safe to call from any thread.
class NBDeptMemberRecords
{
public:
    // Where each distinct row is in a list of rows, the later places of an equal row chained in
    // `next` (-1 ends a chain).
    struct RowPlaces
    {
        QHash<QByteArray, qsizetype> first;
        QList<qsizetype> next;
    };

    struct Loaded
    {
        // In store order.
        QList<AppUserPtr> members;
        // The stored row of each of `members`.
        QList<QByteArray> rows;
        // Per entry of `members`: its record was handed out before, so the builder must not
        // write it.
        QList<bool> handedOver;
        // The places of `rows`, when every row came back where it was (else keep makes them).
        RowPlaces places;
        quint64 store = 0;
        quint64 epoch = 0;
    };

    // Reads the store's member rows, reusing the record of every unchanged row. Records made
    // here are not offered again until `keep` is called with them, after their builder is done.
    Loaded load(DBserver& store);
    // The records of a finished build become the ones reused next.
    void keep(const Loaded& loaded);
    // Drops every record (a logout or another store).
    void clear();

private:
    struct Records
    {
        QList<AppUserPtr> members;
        QList<QByteArray> rows;
        RowPlaces places;
    };

    std::mutex m_mutex;
    quint64 m_store = 0;
    // Grows at every clear: a build started before it keeps nothing.
    quint64 m_epoch = 0;
    Records m_records;
};
