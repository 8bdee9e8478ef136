/*
 * Supplies the SQL text that gives an account database its tables and indexes: table definitions,
 * index creation built from a compact list, and drops for index names that list no longer yields.
 * Nothing is run here; a caller has to create a table before the indexes on it, or SQLite rejects
 * the index. The CREATE statements carry IF NOT EXISTS and the DROP statements IF EXISTS, so the
 * whole set can be run again on a file that already has them. SQLite goes by the name alone for
 * this: a changed definition under an unchanged name leaves an existing file as it was.
 */
#include "Base/Tools/sqliteDB/DBSchema.h"

namespace DBSchema {

// The lists are never destroyed: a store queue may still open a file while the process ends,
// after static destructors have run.
const QList<Table>& tables()
{
    // Names, column order and declared types are the file format: keep them exactly.
    static const QList<Table>& list = *new QList<Table>{
        {QStringLiteral("chat_conversation"),
         QStringLiteral("_userJID TEXT, _unReadNum int, _msgID int, _atMsgID int, _localMsgId int, "
                        "_draft TEXT, _draftDate real, _senderJID TEXT, _weight int")},
        {QStringLiteral("chat_fileNumber"),
         QStringLiteral(
             "_userJID TEXT, _unReadNum int, _msgID int, _localMsgId int, _senderJID TEXT")},
        {QStringLiteral("service_conversation"),
         QStringLiteral("_userJID TEXT, _unReadNum int, _msgID int, _localMsgId int, _draft TEXT, "
                        "_draftDate real, _weight int")},
        {QStringLiteral("user_info"),
         QStringLiteral(
             "_profileId TEXT, _accountPhone TEXT, _infoType int, _userType int, _jid TEXT, "
             "_portrait TEXT, _name TEXT, _birthday TEXT, _sex int, _homeAddress TEXT, _area TEXT, "
             "_hometown TEXT, _school TEXT, _email TEXT, _mobilePhone TEXT, _isActive int, _eTag "
             "TEXT, _soundNotice int, _msgNoticed int, _autoLogin int, _autoLeave int, _leaveTime "
             "int, _msgShortcuts TEXT, _fileSavePath TEXT")},
        {QStringLiteral("msg_center"),
         QStringLiteral("_msgUuid TEXT, _localMsgId int, _msgID int, _msgType TEXT, _contentType "
                        "int, _content TEXT, _searchContent TEXT, _imgList TEXT, _fromUser TEXT, "
                        "_toUser TEXT, _subUser TEXT, _date int, _overtime TEXT, _fileStatus int, "
                        "_sndState int, _isRead int, _isHasAt int, _localFileName TEXT, "
                        "_bubbleBgSize TEXT, _msgShowArea int, _fileSid TEXT")},
        {QStringLiteral("NBHelper_msg"),
         QStringLiteral("_msgUuid TEXT, _localMsgId int, _msgID int, _msgType TEXT, _contentType "
                        "int, _content TEXT, _imgList TEXT, _fromUser TEXT, _toUser TEXT, _subUser "
                        "TEXT, _date int, _overtime TEXT, _fileStatus int, _sndState int, _isRead "
                        "int, _isHasAt int, _localFileName TEXT")},
        {QStringLiteral("friend_list"),
         QStringLiteral("_profileId TEXT, _jid TEXT, _portrait TEXT, _name TEXT, _mobilePhone "
                        "TEXT, _sex int")},
        {QStringLiteral("phone_contact"),
         QStringLiteral(
             "_recordID TEXT, _name TEXT, _mobilePhone TEXT, _modifyDate int, _profileId TEXT, "
             "_nbname TEXT, _portrait TEXT, _sex int, _relation int, _flag int")},
        {QStringLiteral("org_member_department"),
         QStringLiteral(
             "_memberDeptId TEXT, _orgId TEXT, _memberId TEXT, _profileId TEXT, _departmentId "
             "TEXT, _weight int, _dutyName TEXT, _dutyType TEXT, _pathName TEXT, _eTag TEXT")},
        {QStringLiteral("org_member"),
         QStringLiteral("_memberId TEXT, _orgId TEXT, _profileId TEXT, _Number TEXT, _remarkName "
                        "TEXT, _officeTEL TEXT, _email TEXT, _callNumber TEXT, _answerNumber TEXT, "
                        "_callUserId TEXT, _enableCall int, _identityName TEXT, _childrenName "
                        "TEXT, _childerenRelationship TEXT")},
        {QStringLiteral("department_info"),
         QStringLiteral("_departmentId TEXT, _orgId TEXT, _parentId TEXT, _departmentName TEXT, "
                        "_departmentType TEXT, _weight int, _path TEXT, _count int, _clickDate "
                        "int, _cael int, _eTag TEXT")},
        {QStringLiteral("group_info"),
         QStringLiteral("_jid TEXT, _type int, _name TEXT, _portrait TEXT, _introduction TEXT, "
                        "_memberCount int, _isMsgNotice int, _needAudit int, _eTag TEXT, "
                        "_isAddMember int, _isLookHistory int, _orgId TEXT")},
        {QStringLiteral("group_menber"),
         QStringLiteral("_groupJid TEXT, _memberAccount TEXT, _affiliation TEXT, _eTag TEXT")},
        {QStringLiteral("rNotification_center"),
         QStringLiteral("_msgUuid TEXT, _noticeId TEXT, _sequence int, _fromUser TEXT, _subUser "
                        "TEXT, _notificationType int, _contentType int, _title TEXT, _content "
                        "TEXT, _date int, _orgId TEXT, _eTag TEXT")},
        {QStringLiteral("RNRead_status"),
         QStringLiteral("_noticeId TEXT, _userJID TEXT, _status int")},
        {QStringLiteral("org_info"),
         QStringLiteral(
             "_orgId TEXT, _orgName TEXT, _abbrName TEXT, _PYName TEXT, _type int, _orgEmail TEXT, "
             "_logo TEXT, _webAddress TEXT, _orgDescription TEXT, _tel TEXT, _address TEXT, "
             "_orgMenberCount int, _callOrgId TEXT, _callOrgKey TEXT, _authentication int")},
        {QStringLiteral("service_info"),
         QStringLiteral("_serviceId TEXT, _serviceJId TEXT, _serviceName TEXT, _iconUrl TEXT, "
                        "_forwardUrl TEXT, _sortIndex int, _isUpdate int")},
        {QStringLiteral("ad_info"),
         QStringLiteral("_adId TEXT, _adUrl TEXT, _forwardUrl TEXT, _sortIndex int")},
        {QStringLiteral("presence_info"),
         QStringLiteral("_userJID TEXT, _isPhoneOnline int, _phoneType TEXT, _isPcOnline int, "
                        "_pcStatus TEXT")},
    };
    return list;
}

// An existing table is left as it stands, so a column added to tables() reaches new files only; an
// older file needs its own ALTER TABLE. Name and columns go into the text unquoted, because SQLite
// can't bind identifiers as parameters: pass constants such as those of tables(), not outside
// input.
QString createStatement(const Table& table)
{
    // RNRead_status, for example, gives "CREATE TABLE IF NOT EXISTS RNRead_status (_id INTEGER
    // PRIMARY KEY AUTOINCREMENT, _noticeId TEXT, _userJID TEXT, _status int)". AUTOINCREMENT keeps
    // the _id of a deleted row from being handed out again, so a remembered _id can't come to mean
    // a newer row.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") % table.name %
           QStringLiteral(" (_id INTEGER PRIMARY KEY AUTOINCREMENT, ") % table.columns %
           QStringLiteral(")");
}

// An index's name is derived from its table and columns, so editing the columns of an entry makes
// a new index beside the old one in existing files. The old name then belongs in
// retiredIndexStatements(), or those files go on paying for both at each write.
const QStringList& indexStatements()
{
    // The lambda runs once, at the first call; the language makes other threads that arrive
    // meanwhile wait for the finished list.
    static const QStringList& list = *new QStringList([] {
        struct Index
        {
            const char* table;
            // Comma-separated, in index order. The order matters: SQLite seeks by the leading
            // columns, so "_fromUser, _msgID" serves a look-up by _fromUser alone but gives no
            // direct seek by _msgID alone.
            const char* columns;
            // Condition of a partial index, null for an index over all rows. SQLite uses a partial
            // index only for a query whose own WHERE implies this condition.
            const char* where;
        };
        // Each entry speeds up some reads and costs work at inserts and at updates of its columns,
        // which weighs most on msg_center with its many indexes. The partial entry on _sndState
        // holds just the rows where it is 0, so it stays small however long the history grows.
        static const Index indexes[] = {
            {"msg_center", "_msgUuid", nullptr},
            // The page order, then what the message list's test reads (the area, and on the
            // received side the sender): a page read without the one before it skips over its
            // depth in the index alone, never reading the rows it passes.
            {"msg_center", "_fromUser, _date, _msgID, _id, _msgShowArea", nullptr},
            {"msg_center", "_toUser, _date, _msgID, _id, _fromUser, _msgShowArea", nullptr},
            {"msg_center", "_fromUser, _msgID", nullptr},
            // _fromUser makes it covering, so that a test by id on the received side (the
            // continuity's "_msgID IS NULL") is one seek instead of a walk of the peer's rows.
            {"msg_center", "_toUser, _msgID, _fromUser", nullptr},
            {"msg_center", "_fromUser, _sndState, _msgID", nullptr},
            {"msg_center", "_toUser, _sndState, _msgID, _fromUser", nullptr},
            {"msg_center", "_sndState", "_sndState = 0"},
            {"msg_center", "_contentType, _fileStatus", nullptr},
            {"user_info", "_profileId", nullptr},
            {"user_info", "_jid", nullptr},
            {"user_info", "_accountPhone", nullptr},
            {"chat_conversation", "_userJID", nullptr},
            {"chat_fileNumber", "_userJID", nullptr},
            {"service_conversation", "_userJID", nullptr},
            {"service_info", "_serviceJId", nullptr},
            {"service_info", "_serviceId", nullptr},
            {"presence_info", "_userJID", nullptr},
            {"friend_list", "_profileId", nullptr},
            {"phone_contact", "_mobilePhone", nullptr},
            {"phone_contact", "_profileId", nullptr},
            {"org_member", "_memberId", nullptr},
            {"org_member", "_profileId, _orgId", nullptr},
            {"org_member", "_orgId", nullptr},
            {"org_member_department", "_memberDeptId", nullptr},
            {"org_member_department", "_departmentId", nullptr},
            {"org_member_department", "_profileId, _orgId", nullptr},
            {"department_info", "_departmentId", nullptr},
            {"department_info", "_orgId", nullptr},
            {"org_info", "_orgId", nullptr},
            {"group_info", "_jid", nullptr},
            {"group_menber", "_groupJid, _memberAccount", nullptr},
            {"group_menber", "_memberAccount", nullptr},
            {"rNotification_center", "_notificationType, _sequence", nullptr},
            {"rNotification_center", "_notificationType, _date, _sequence", nullptr},
            {"RNRead_status", "_noticeId, _userJID", nullptr},
        };
        QStringList statements;
        for (const Index& index : indexes) {
            // For "msg_center" and "_fromUser, _msgID" this starts as "idx_msg_center__fromUser,
            // _msgID"; the two steps below turn it into "idx_msg_center__fromUser__msgID". The
            // double underscores come from the separator meeting the column's own leading one.
            QString name = QStringLiteral("idx_") + QLatin1String(index.table) + QLatin1Char('_') +
                           QLatin1String(index.columns);
            // Spaces go first, so that ", " ends as a single separator; "_a,_b" and "_a, _b"
            // therefore give the same name. Parentheses or quotes would survive both steps and
            // break the unquoted name, so an entry can list plain columns but not expressions.
            name.remove(QLatin1Char(' '));
            name.replace(QLatin1Char(','), QLatin1Char('_'));
            // The suffix keeps a partial index apart from a full one on the same columns, whose
            // name would otherwise be equal and whose creation would be skipped. The condition
            // itself is not in the name: after a change of the condition alone, existing files
            // keep the index with the old one.
            if (index.where)
                name += QStringLiteral("_partial");
            QString sql = QStringLiteral("CREATE INDEX IF NOT EXISTS ") % name %
                          QStringLiteral(" ON ") % QLatin1String(index.table) %
                          QStringLiteral(" (") % QLatin1String(index.columns) % QStringLiteral(")");
            // The _sndState entry ends as "CREATE INDEX IF NOT EXISTS
            // idx_msg_center__sndState_partial ON msg_center (_sndState) WHERE _sndState = 0".
            if (index.where)
                sql += QStringLiteral(" WHERE ") + QLatin1String(index.where);
            statements.append(sql);
        }
        return statements;
    }());
    return list;
}

// These names follow the naming rule of indexStatements(): "_toUser, _msgID" once gave
// idx_msg_center__toUser__msgID, and its successor with _fromUser added has a longer name. A name
// that indexStatements() still builds must not appear here, or the index would be dropped and
// built anew whenever both lists are run.
const QStringList& retiredIndexStatements()
{
    // Replaced by an index above that serves the same look-ups.
    static const QStringList& list = *new QStringList{
        QStringLiteral("DROP INDEX IF EXISTS idx_msg_center__toUser__msgID"),
        QStringLiteral("DROP INDEX IF EXISTS idx_msg_center__fromUser__date__msgID"),
        QStringLiteral("DROP INDEX IF EXISTS idx_msg_center__toUser__date__msgID"),
    };
    return list;
}

} // namespace DBSchema
