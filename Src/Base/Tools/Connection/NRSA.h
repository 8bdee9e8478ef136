#pragma once

#include "Base/Tools/Connection/RsaCrypto.h"

#include <QtCore/QString>
#include <optional>

// The server's public key from the login challenge, and encryption to it.
class NRSA
{
public:
    static NRSA& shareInstance();

    static QString formattKeyStr(const QString& key);
    // Keeps the key as a SubjectPublicKeyInfo PEM text (in memory: it is public).
    void writePukWithKey(const QString& spkiBase64);
    bool importRSAKeyWithType(int keyType);
    std::optional<QString> encryptByRsaWithCutData(const QString& text, int keyType);
    std::optional<QString> decryptByRsaWithCutData(const QString& base64, int keyType);
    int getBlockSizeWithRSA_PADDING_TYPE(int paddingType) const;

private:
    NRSA() = default;

    RsaCrypto rsa;
    QByteArray m_publicPem;
};
