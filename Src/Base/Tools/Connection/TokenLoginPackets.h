#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <memory>
#include <optional>

class XMLElement;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// The elements of the token login, built as text and read from parsed elements.
class TokenLoginPackets
{
public:
    struct Challenge
    {
        QString serverKey;
        qint64 tokenType = 0;
        QStringList needParams;
    };
    struct TokenGrant
    {
        QString token;
        QString sequenceId;
        QString jid;
    };

    // The text as XML character data or attribute value that reads back as the text: markup
    // characters and tab, line feed and carriage return as references; characters XML cannot
    // carry at all (other controls, U+FFFE, U+FFFF, lone surrogates) dropped.
    static QString escape(const QString& text);
    static QString md5Hex(const QString& text);

    static QByteArray tokenGet(const QString& clientPublicKey);
    static std::optional<Challenge> parseChallenge(const XMLElementPtr& element);
    // The plain text that is encrypted into "token-response".
    static QString tokenResponsePlain(const QStringList& needParams, qint64 tokenType,
                                      const QString& userName, const QString& password,
                                      const QString& resource);
    static QByteArray tokenResponse(const QString& encrypted);

    // The refusal code of a "token-result" of type "error" (empty code when it names none);
    // nullopt when the element is not a refusal.
    static std::optional<QString> refusalCode(const XMLElementPtr& tokenResult);
    static bool isKnownRefusalCode(const QString& code);
    // Reads the decrypted plain text; nullopt when it is not well formed or a value is empty.
    static std::optional<TokenGrant> parseGrant(const QString& plain);

    static QString authBody(const QString& deviceToken, const QString& jid,
                            const QString& sequenceId, const QString& version);
    static QString authSign(const QString& body, const QString& token);
    static QByteArray tAuth(const QString& body, const QString& sign);
    // The answer to "t-auth": nullopt when it carries an error child, else the next sequence id.
    static std::optional<QString> authAnswerSequence(const XMLElementPtr& answer);
};
