#pragma once

#include "Base/Model/HeadPhoto.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

// The file server's stock avatar catalogues (slot 0 the user's own avatars, slot 1 group
// avatars), kept in the user defaults under "kSystemHead": per slot the pictures by file id
// ("0", "1") and the server's update time ("00", "11"). Every value in an address is escaped,
// and no address that becomes an avatar carries the user's file-server token.
namespace AvatarCatalogue {

inline const QString DefaultsKey = QStringLiteral("kSystemHead");

// "avatar" or "mucAvatar".
QString typeWord(int slot);
QString slotKey(int slot);
QString timeKey(int slot);

// "/list" for the changes since `updateTime`, with the token that proves the account.
QUrl listUrl(const QString& fileDomain, const QString& token, int slot, const QString& updateTime);
// A stock picture's address, as it is shown and published: without any token.
QString downloadAddress(const QString& fileDomain, int slot, const QString& fileName,
                        const QString& fileId);
// The address with every "token" parameter taken out; other parameters keep their order.
QString publishableAddress(const QString& address);

struct Changes
{
    QList<QPair<QString, QString>> added; // file id, file name
    QStringList deleted;
    QVariant updateTime; // invalid when the answer had none
};
// An answer body; empty changes for a body that is no JSON object.
Changes parseList(const QByteArray& body);

// The stored update time of the slot, as the server sent it; empty when none.
QString storedUpdateTime(int slot);
// Merges the changes into the slot's stored list and writes only that slot's two entries back
// (the other slot stays as stored). False when the changes hold nothing.
bool merge(int slot, const Changes& changes);
// The slot's pictures from the store, each with its address.
QList<HeadPhotoPtr> photos(int slot, const QString& fileDomain);

} // namespace AvatarCatalogue
