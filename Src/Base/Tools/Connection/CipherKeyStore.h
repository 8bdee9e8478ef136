#pragma once

#include "Base/Tools/Connection/RsaCrypto.h"

#include <QtCore/QString>
#include <optional>

// The client's own RSA pair: made for every full login, its public half sent to the server,
// its private half decrypting the token result.
class CipherKeyStore
{
public:
    static CipherKeyStore& shareInstance();

    bool generateRSAKeyPairWithKeySize(int bits);
    // Keeps the pair as PKCS#1 PEM texts: the private one in the keychain, the public in memory.
    bool exportRSAKeys();
    std::optional<QString> publicKeyBase64() const;
    std::optional<QString> privateKeyBase64() const;
    static QByteArray publicKeyBitsWithString(const QString& pkcs1Base64);
    bool importRSAKeyWithType(int keyType);
    std::optional<QString> decryptByRsaWithCutData(const QString& base64, int keyType);
    bool canImportRSAKeys() const;
    int getBlockSizeWithRSA_PADDING_TYPE(int paddingType) const;

private:
    CipherKeyStore() = default;
    std::optional<QByteArray> storedPem(int keyType) const;

    RsaCrypto rsa;
    QByteArray m_publicPem;
    QByteArray m_privatePem;
};
