#pragma once

#include "Base/Model/AppUser.h"
#include "Base/Tools/sqliteDB/DBserver.h"

#include <QtCore/QList>
#include <QtCore/QString>

// The signed-in user's synchronisation anchors and version tags, each naming what of one of the
// server's data sets the store holds. The settings keep them for what reads them there; the
// account's store keeps the copy that counts, written after the rows each one names.
namespace SyncTags {

struct Tag
{
    QString key;
    QString AppUser::*field;
};
const QList<Tag>& all();

// Once the account's store is selected: each tag of the signed-in user becomes the store's
// copy, empty where the store has none, so that the pull asks for what the file lacks.
void adopt();

// The signed-in user's tag `field` becomes `value` when it could be stored after the rows taken
// since `since`, all of them stored; false leaves it as it was.
bool move(QString AppUser::*field, const QString& value, const DBserver::WriteMark& since);

// A tag that is to move once further rows it names are stored too, with the mark taken before
// the first of them; nothing is owed while `value` is empty.
struct Owed
{
    QString AppUser::*field = nullptr;
    QString value;
    DBserver::WriteMark mark;
};
// Moves an owed tag; false when nothing is owed or it could not move.
bool move(const Owed& owed);

} // namespace SyncTags
