#pragma once

#include <QtCore/QByteArray>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

// RSA with PKCS#1 v1.5 padding over OpenSSL's EVP interfaces.
class RsaCrypto
{
public:
    enum class Form { Pkcs1Private, Pkcs1Public, SubjectPublicKeyInfo };

    RsaCrypto();
    ~RsaCrypto();
    RsaCrypto(RsaCrypto&&) noexcept;
    RsaCrypto& operator=(RsaCrypto&&) noexcept;

    static RsaCrypto generate(int bits);
    // Reads a PEM text in any of the three forms.
    static RsaCrypto fromPem(const QByteArray& pem);
    static RsaCrypto fromSubjectPublicKeyInfoDer(const QByteArray& der);

    bool isNull() const { return !m_key; }
    bool hasPrivateKey() const;
    int sizeInBytes() const;
    QByteArray pem(Form form) const;

    // One block each; an empty result means failure. With `usePrivate` the private key pads
    // and signs raw data (encrypt) or the public key recovers it (decrypt).
    QByteArray encryptBlock(const QByteArray& piece, bool usePrivate) const;
    QByteArray decryptBlock(const QByteArray& block, bool usePrivate) const;

    // The text's bytes in pieces of (key size - 11), each encrypted, joined as one Base64 line;
    // empty when any piece fails or the text is empty.
    QByteArray encryptCut(const QByteArray& text, bool usePrivate) const;
    // The Base64 blocks decrypted and joined, each up to its first zero byte; line feeds removed.
    // Empty when any block fails or yields nothing, or the result is not ASCII.
    QByteArray decryptCut(const QByteArray& base64, bool usePrivate) const;

    // The DER SubjectPublicKeyInfo around a DER RSAPublicKey.
    static QByteArray subjectPublicKeyInfoFromPkcs1(const QByteArray& rsaPublicKeyDer);
    // The Base64 body between the PEM markers, line feeds kept.
    static QByteArray pemBody(const QByteArray& pem);

private:
    explicit RsaCrypto(EVP_PKEY* key) : m_key(key) {}
    EVP_PKEY* m_key = nullptr;
};
