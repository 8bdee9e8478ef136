#pragma once

#include "Base/Model/AtObj.h"

#include <QtCore/QMetaType>
#include <QtGui/QImage>
#include <QtGui/QTextFormat>

class QTextCharFormat;
class QTextCursor;

Q_DECLARE_METATYPE(AtObjPtr)

// One mention inside the message input: an object character that carries the mention record and
// shows the picture of "@" and the member's nickname (drawn by AtAttachmentCell).
class AtTextAttachment
{
public:
    // The object type the text layout draws with AtAttachmentCell.
    static constexpr int kObjectType = QTextFormat::UserObject + 1;
    static constexpr int kAtObjProperty = QTextFormat::UserProperty + 20;
    static constexpr int kImageProperty = QTextFormat::UserProperty + 21;
    // Also kept as plain values, so that a copied fragment reads without the record.
    static constexpr int kJidProperty = QTextFormat::UserProperty + 22;
    static constexpr int kNickNameProperty = QTextFormat::UserProperty + 23;

    AtObjPtr atObj() const { return m_atObj; }
    void setAtObj(const AtObjPtr& atObj) { m_atObj = atObj; }
    QImage image() const { return m_image; }
    void setImage(const QImage& image) { m_image = image; }

    // The object character's format.
    QTextCharFormat charFormat() const;
    // Inserts the object character at the cursor.
    void insertAt(QTextCursor& cursor) const;

    // The record of a mention character, none for any other character.
    static AtObjPtr atObjOfFormat(const QTextFormat& format);
    static bool isAtFormat(const QTextFormat& format);
    // "@" and the nickname, the mention's text form.
    static QString textOfFormat(const QTextFormat& format);
    // The label of a member: "@%@" with the nickname.
    static QString labelFor(const QString& nickName);

private:
    AtObjPtr m_atObj;
    QImage m_image;
};
