#pragma once

// What the files of the organisation service share: the escaping and cleaning of values, the
// reading of a request's table and the headers of the answer tables.

#include "OrgServices.h"
#include "WireText.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace OrgWire {

using WireText::esc;

// A value goes into a comma-joined row: its own commas become full-width ones.
inline QString clean(QString value)
{
    value.replace(u',', QChar(0xFF0C));
    return value;
}

// The header and rows of the first table of an element (the request's own, never the client's
// reader).
struct Table
{
    QStringList header;
    QList<QStringList> rows;
    QString value(int row, int column) const { return rows.value(row).value(column).trimmed(); }
};

Table readTable(const XMLElementPtr& item);

inline const QString ProfileHeader = QStringLiteral(
    "profile-id,user-name,avatar,name,email,sex,mobile,birthday,tel,address,area,hometown,school,"
    "type,actived,modify-time,qr-code,invalid");
inline const QString MemberHeader =
    QStringLiteral("member-id,org-id,profile-id,no,name,email,tel-office,call-number,"
                   "answer-number,call-userid,enable-call,identity-name,children-name,"
                   "childeren-relationship");
inline const QString PlaceHeader = QStringLiteral(
    "member-dept-id,org-id,member-id,profile-id,dept-id,duty-name,duty-type,weight,path-name");
inline const QString DeptHeader =
    QStringLiteral("dept-id,org-id,parent-id,name,type,weight,path-name,count");
inline const QString OrgHeader = QStringLiteral("org-id,name,abbr-name,type,logo,email,web-address,"
                                                "description,agree-type,mbr-count,call-orgid,"
                                                "call-orgpwd,auth");

} // namespace OrgWire
