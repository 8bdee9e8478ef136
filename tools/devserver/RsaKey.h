#pragma once

#include <QtCore/QByteArray>
#include <memory>
#include <optional>

struct evp_pkey_st;

// An RSA key (a pair, or a public half) with PKCS#1 v1.5 operations over data longer than one
// block: encryption cuts the input into pieces of (key size - 11) bytes, decryption cuts the input
// into key-size blocks, and the results are joined.
class RsaKey
{
public:
    RsaKey() = default;
    static RsaKey generate(int bits);
    // DER X.509 SubjectPublicKeyInfo.
    static RsaKey fromPublicDer(const QByteArray& der);

    bool isNull() const { return !m_key; }
    int blockSize() const;
    QByteArray publicDer() const;
    std::optional<QByteArray> encrypt(const QByteArray& plain) const;
    std::optional<QByteArray> decrypt(const QByteArray& cipher) const;

private:
    std::optional<QByteArray> transform(const QByteArray& in, bool encrypt) const;

    struct Free
    {
        void operator()(evp_pkey_st* key) const;
    };
    std::shared_ptr<evp_pkey_st> m_key;
};
