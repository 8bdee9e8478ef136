/*
 * Keeps one RSA key as PEM text and runs the cut encryption and decryption of RsaCrypto with it.
 * writePukWithKey has to come first: each encryption or decryption parses the stored text again
 * through importRSAKeyWithType, and without text it yields nullopt.
 */
#include "Base/Tools/Connection/NRSA.h"

NRSA& NRSA::shareInstance()
{
    // Never destroyed: queue threads may still use it while the process ends.
    static NRSA& instance = *new NRSA;
    return instance;
}

QString NRSA::formattKeyStr(const QString& key)
{
    QString out;
    out.reserve(key.size() + key.size() / 64);
    // A 130-character key becomes two full lines, each ended by a line feed, and a last line of 2
    // characters without one.
    for (qsizetype at = 0; at < key.size(); at += 64) {
        const QString run = key.mid(at, 64);
        out += run;
        if (run.size() == 64)
            out += QLatin1Char('\n');
    }
    return out;
}

void NRSA::writePukWithKey(const QString& spkiBase64)
{
    m_publicPem = QByteArrayLiteral("-----BEGIN PUBLIC KEY-----\n") +
                  formattKeyStr(spkiBase64).toLatin1() +
                  QByteArrayLiteral("\n-----END PUBLIC KEY-----\n");
}

bool NRSA::importRSAKeyWithType(int keyType)
{
    // The private item is never written by the client.
    if (keyType != 0 || m_publicPem.isEmpty())
        return false;
    // Parsed into a local first, so text that does not parse leaves the key already held in place.
    RsaCrypto key = RsaCrypto::fromPem(m_publicPem);
    if (key.isNull())
        return false;
    rsa = std::move(key);
    return true;
}

std::optional<QString> NRSA::encryptByRsaWithCutData(const QString& text, int keyType)
{
    if (!importRSAKeyWithType(keyType))
        return std::nullopt;
    // An empty string inside the optional means the encryption itself failed; nullopt means no key
    // could be imported.
    return QString::fromLatin1(rsa.encryptCut(text.toUtf8(), keyType != 0));
}

std::optional<QString> NRSA::decryptByRsaWithCutData(const QString& base64, int keyType)
{
    if (!importRSAKeyWithType(keyType))
        return std::nullopt;
    return QString::fromLatin1(rsa.decryptCut(base64.toLatin1(), keyType != 0));
}

int NRSA::getBlockSizeWithRSA_PADDING_TYPE(int paddingType) const
{
    const int size = rsa.sizeInBytes();
    return paddingType == 1 || paddingType == 2 ? size - 11 : size;
}
