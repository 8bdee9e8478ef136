/*
 * Builds the texts of a token login and reads the replies, keeping no state between steps. The
 * exchange opens with tokenGet; parseChallenge reads which parameters the server wants,
 * tokenResponsePlain writes them, and tokenResponse wraps that text once the caller has encrypted
 * it. The result is either a refusal, read by refusalCode, or a decrypted grant, read by
 * parseGrant. The grant's values then go through authBody, authSign and tAuth in that order, and
 * authAnswerSequence takes the next sequence id from the answer.
 */
#include "Base/Tools/Connection/TokenLoginPackets.h"

#include "Platform/XMLElement.h"

#include <QtCore/QCryptographicHash>

QString TokenLoginPackets::escape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        switch (c) {
        case '&':
            out += QLatin1String("&amp;");
            continue;
        case '<':
            out += QLatin1String("&lt;");
            continue;
        case '>':
            out += QLatin1String("&gt;");
            continue;
        case '"':
            out += QLatin1String("&quot;");
            continue;
        case '\'':
            out += QLatin1String("&apos;");
            continue;
        // As references they survive the reader's normalisation of line ends and of white
        // space in attribute values.
        case '\t':
            out += QLatin1String("&#9;");
            continue;
        case '\n':
            out += QLatin1String("&#10;");
            continue;
        case '\r':
            out += QLatin1String("&#13;");
            continue;
        default:
            break;
        }
        // A valid pair is copied whole and the index moves past its low half, so a surrogate that
        // reaches the check below is a lone one. An emoji outside the basic plane therefore
        // survives.
        if (QChar::isHighSurrogate(c) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            out += text.at(i);
            out += text.at(++i);
            continue;
        }
        // XML cannot carry these even as references: a request holding one would not parse,
        // so they are dropped.
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF || QChar::isSurrogate(c))
            continue;
        out += text.at(i);
    }
    return out;
}

// Hashes the UTF-8 bytes and gives 32 lower-case hex digits.
QString TokenLoginPackets::md5Hex(const QString& text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QByteArray TokenLoginPackets::tokenGet(const QString& clientPublicKey)
{
    return QStringLiteral("<token-get><c-pkey>%1</c-pkey><t-type>1</t-type></token-get>")
        .arg(escape(clientPublicKey))
        .toUtf8();
}

std::optional<TokenLoginPackets::Challenge>
TokenLoginPackets::parseChallenge(const XMLElementPtr& element)
{
    if (!element || element->name() != QLatin1String("token-challenge"))
        return std::nullopt;
    // Missing children keep their defaults, so a bare "token-challenge" still yields a Challenge,
    // with an empty key, type 0 and no parameters. Callers must check the fields they need.
    Challenge challenge;
    if (auto key = element->elementForName(QStringLiteral("s-pkey")))
        challenge.serverKey = key->stringValue().trimmed();
    // Text that is not a number becomes 0.
    if (auto type = element->elementForName(QStringLiteral("t-type")))
        challenge.tokenType = type->stringValue().trimmed().toLongLong();
    if (auto params = element->elementForName(QStringLiteral("need-params"))) {
        // An empty element splits into one empty name, which tokenResponsePlain skips like other
        // names it does not know.
        const QStringList names = params->stringValue().split(QLatin1Char(','));
        for (const QString& name : names)
            challenge.needParams.append(name.trimmed());
    }
    return challenge;
}

QString TokenLoginPackets::tokenResponsePlain(const QStringList& needParams, qint64 tokenType,
                                              const QString& userName, const QString& password,
                                              const QString& resource)
{
    // Parameters follow the order of the challenge: "res, tel" gives the res element first, then
    // tel. A name listed twice is written twice.
    QString params;
    for (const QString& name : needParams) {
        if (name == QLatin1String("tel"))
            params += QLatin1String("<tel>") + escape(userName) + QLatin1String("</tel>");
        else if (name == QLatin1String("pwd"))
            params += QLatin1String("<pwd>") + escape(password) + QLatin1String("</pwd>");
        else if (name == QLatin1String("res"))
            params += QLatin1String("<res>") + escape(resource) + QLatin1String("</res>");
    }
    // The parameters go in last, so a password holding "%1" is not taken for a place marker.
    return QStringLiteral("<t-type>%1</t-type><params>%2</params>").arg(tokenType).arg(params);
}

QByteArray TokenLoginPackets::tokenResponse(const QString& encrypted)
{
    // The text goes in without escaping, so it must hold no markup characters.
    return QStringLiteral("<token-response>%1</token-response>").arg(encrypted).toUtf8();
}

std::optional<QString> TokenLoginPackets::refusalCode(const XMLElementPtr& tokenResult)
{
    if (!tokenResult || tokenResult->attribute(QStringLiteral("type")) != QLatin1String("error"))
        return std::nullopt;
    const XMLElementPtr error = tokenResult->elementForName(QStringLiteral("error"));
    return error ? error->attribute(QStringLiteral("code")) : QString();
}

bool TokenLoginPackets::isKnownRefusalCode(const QString& code)
{
    return code == QLatin1String("0210101") || code == QLatin1String("0210103") ||
           code == QLatin1String("0210104");
}

std::optional<TokenLoginPackets::TokenGrant> TokenLoginPackets::parseGrant(const QString& plain)
{
    if (plain.isEmpty())
        return std::nullopt;
    // The plain text is a run of sibling elements without a root, so it is wrapped to parse as one
    // document.
    const XMLElementPtr root = XMLElement::parse(
        QStringLiteral("<token-result type='result'>%1</token-result>").arg(plain));
    if (!root)
        return std::nullopt;
    // A missing child and a blank one both read as empty, so the one check below rejects either.
    auto text = [&](const char* name) {
        const XMLElementPtr child = root->elementForName(QLatin1String(name));
        return child ? child->stringValue().trimmed() : QString();
    };
    TokenGrant grant{text("token"), text("sequence-id"), text("jid")};
    if (grant.token.isEmpty() || grant.sequenceId.isEmpty() || grant.jid.isEmpty())
        return std::nullopt;
    return grant;
}

QString TokenLoginPackets::authBody(const QString& deviceToken, const QString& jid,
                                    const QString& sequenceId, const QString& version)
{
    // All four values are filled in by a single arg call, so a "%2" inside one of them stays as it
    // is.
    return QStringLiteral(
               "<device-token>%1</device-token><jid>%2</jid><sequence-id>%3</sequence-id>"
               "<version-info><version>%4</version><channel-id>appStore</channel-id>"
               "</version-info>")
        .arg(escape(deviceToken), escape(jid), escape(sequenceId), escape(version));
}

QString TokenLoginPackets::authSign(const QString& body, const QString& token)
{
    // The token is hashed unescaped and appears only in the hash input, not in the body.
    return md5Hex(body + QLatin1String("<token>") + token + QLatin1String("</token>"));
}

QByteArray TokenLoginPackets::tAuth(const QString& body, const QString& sign)
{
    // The body is already markup from authBody. It must be the same string that authSign hashed,
    // or the sign no longer matches it.
    return (QLatin1String("<t-auth>") + body + QLatin1String("<sign>") + sign +
            QLatin1String("</sign></t-auth>"))
        .toUtf8();
}

std::optional<QString> TokenLoginPackets::authAnswerSequence(const XMLElementPtr& answer)
{
    if (!answer || answer->elementForName(QStringLiteral("error")))
        return std::nullopt;
    const XMLElementPtr sequence = answer->elementForName(QStringLiteral("sequence-id"));
    return sequence ? sequence->stringValue().trimmed() : QString();
}
