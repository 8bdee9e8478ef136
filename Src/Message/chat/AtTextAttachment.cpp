/*
 * Turns a mention into a single object character whose format holds the record, picture, JID and
 * nickname, and reads them back from such a format. insertAt writes what charFormat builds; the
 * static readers check isAtFormat first, so formats of other characters give null or an empty
 * string.
 */
#include "AtTextAttachment.h"

#include <QtGui/QTextCharFormat>
#include <QtGui/QTextCursor>

QTextCharFormat AtTextAttachment::charFormat() const
{
    QTextCharFormat format;
    format.setObjectType(kObjectType);
    format.setProperty(kAtObjProperty, QVariant::fromValue(m_atObj));
    format.setProperty(kImageProperty, m_image);
    // Without a user the JID and nickname stay unset, and textOfFormat then yields just "@".
    if (m_atObj && m_atObj->user) {
        format.setProperty(kJidProperty, m_atObj->user->Jid);
        format.setProperty(kNickNameProperty, m_atObj->user->nickName);
    }
    return format;
}

void AtTextAttachment::insertAt(QTextCursor& cursor) const
{
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), charFormat());
}

bool AtTextAttachment::isAtFormat(const QTextFormat& format)
{
    return format.isCharFormat() && format.objectType() == kObjectType;
}

AtObjPtr AtTextAttachment::atObjOfFormat(const QTextFormat& format)
{
    if (!isAtFormat(format))
        return nullptr;
    return format.property(kAtObjProperty).value<AtObjPtr>();
}

QString AtTextAttachment::textOfFormat(const QTextFormat& format)
{
    if (!isAtFormat(format))
        return QString();
    return labelFor(format.stringProperty(kNickNameProperty));
}

QString AtTextAttachment::labelFor(const QString& nickName)
{
    return QStringLiteral("@%1").arg(nickName);
}
