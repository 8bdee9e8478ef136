/*
 * Holds one RSA key for use and PEM texts of the exported pair, from which the key can be loaded
 * again. A new pair is generated, then exported; only after that do the Base64 getters, import and
 * decryption see it. Key type 0 means the public half, any other value the private one.
 */
#include "Base/Tools/Connection/CipherKeyStore.h"

#include "Base/Tools/Connection/ConnectionKeys.h"
#include "Platform/Keychain.h"
#include "Platform/Log.h"

CipherKeyStore& CipherKeyStore::shareInstance()
{
    // Never destroyed: queue threads may still use it while the process ends.
    static CipherKeyStore& instance = *new CipherKeyStore;
    return instance;
}

bool CipherKeyStore::generateRSAKeyPairWithKeySize(int bits)
{
    rsa = RsaCrypto();
    rsa = RsaCrypto::generate(bits);
    return !rsa.isNull();
}

bool CipherKeyStore::exportRSAKeys()
{
    const QByteArray privatePem = rsa.pem(RsaCrypto::Form::Pkcs1Private);
    const QByteArray publicPem = rsa.pem(RsaCrypto::Form::Pkcs1Public);
    if (privatePem.isEmpty() || publicPem.isEmpty())
        return false;
    // A keychain that refuses the key (a keyring with no usable collection) leaves the pair in
    // this process's memory only: the sign-in still works, and nothing reaches the disk.
    if (!Keychain::setPassword(ConnectionKeys::KeychainService, ConnectionKeys::ClientPrivatePem,
                               QString::fromLatin1(privatePem)))
        TLOG_WARN(QStringLiteral("the client key pair is kept in memory for this session only"));
    // Set only once both texts exist, so a failed export leaves the earlier pair in place, never
    // half of each.
    m_privatePem = privatePem;
    m_publicPem = publicPem;
    return true;
}

std::optional<QByteArray> CipherKeyStore::storedPem(int keyType) const
{
    // The public half has no keychain copy: a new process finds none until it exports a pair,
    // though the private one may still be read below.
    if (keyType == 0)
        return m_publicPem.isEmpty() ? std::nullopt : std::optional(m_publicPem);
    if (!m_privatePem.isEmpty())
        return m_privatePem;
    const auto stored =
        Keychain::password(ConnectionKeys::KeychainService, ConnectionKeys::ClientPrivatePem);
    if (!stored || stored->isEmpty())
        return std::nullopt;
    return stored->toLatin1();
}

std::optional<QString> CipherKeyStore::publicKeyBase64() const
{
    const auto pem = storedPem(0);
    if (!pem)
        return std::nullopt;
    // The PKCS#1 body is wrapped as SubjectPublicKeyInfo before it is handed out, while the
    // private key below stays plain PKCS#1.
    const QByteArray pkcs1 = RsaCrypto::pemBody(*pem);
    return QString::fromLatin1(publicKeyBitsWithString(QString::fromLatin1(pkcs1)).toBase64());
}

std::optional<QString> CipherKeyStore::privateKeyBase64() const
{
    const auto pem = storedPem(1);
    if (!pem)
        return std::nullopt;
    return QString::fromLatin1(RsaCrypto::pemBody(*pem));
}

QByteArray CipherKeyStore::publicKeyBitsWithString(const QString& pkcs1Base64)
{
    return RsaCrypto::subjectPublicKeyInfoFromPkcs1(QByteArray::fromBase64(pkcs1Base64.toLatin1()));
}

bool CipherKeyStore::importRSAKeyWithType(int keyType)
{
    const auto pem = storedPem(keyType);
    if (!pem)
        return false;
    RsaCrypto key = RsaCrypto::fromPem(*pem);
    if (key.isNull())
        return false;
    rsa = std::move(key);
    return true;
}

// Replaces the key held in `rsa` with the stored one on each call; nullopt means that key could
// not be loaded.
std::optional<QString> CipherKeyStore::decryptByRsaWithCutData(const QString& base64, int keyType)
{
    if (!importRSAKeyWithType(keyType))
        return std::nullopt;
    return QString::fromLatin1(rsa.decryptCut(base64.toLatin1(), keyType != 0));
}

bool CipherKeyStore::canImportRSAKeys() const
{
    return storedPem(0).has_value() && storedPem(1).has_value();
}

int CipherKeyStore::getBlockSizeWithRSA_PADDING_TYPE(int paddingType) const
{
    // Measured on the key now in `rsa`: with 128 bytes, padding types 1 and 2 leave 117 for data,
    // other types all 128.
    const int size = rsa.sizeInBytes();
    return paddingType == 1 || paddingType == 2 ? size - 11 : size;
}
