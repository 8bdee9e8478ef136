/*
 * Wraps OpenSSL RSA keys so that a failure shows as a null key, an empty array or nullopt. Copies
 * of a key share one EVP_PKEY, freed with the last of them. encrypt() and decrypt() both go
 * through transform(), which does the work block by block.
 */
#include "RsaKey.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

// Padding takes at least 11 bytes of each block, so a 128-byte block holds up to 117 bytes of
// plain text.
constexpr int kPkcs1Overhead = 11;

using ContextPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

ContextPtr contextFor(EVP_PKEY* key)
{
    return ContextPtr(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), &EVP_PKEY_CTX_free);
}

} // namespace

void RsaKey::Free::operator()(evp_pkey_st* key) const
{
    EVP_PKEY_free(key);
}

RsaKey RsaKey::generate(int bits)
{
    RsaKey result;
    if (EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(bits)))
        result.m_key.reset(key, Free());
    return result;
}

RsaKey RsaKey::fromPublicDer(const QByteArray& der)
{
    RsaKey result;
    // d2i_PUBKEY advances the pointer it is given, so it gets a local one.
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &data, long(der.size()));
    // Other key types parse as well and are turned away here; after a failed parse the key is
    // null, which EVP_PKEY_free ignores.
    if (key && EVP_PKEY_is_a(key, "RSA"))
        result.m_key.reset(key, Free());
    else
        EVP_PKEY_free(key);
    return result;
}

int RsaKey::blockSize() const
{
    return m_key ? EVP_PKEY_get_size(m_key.get()) : 0;
}

QByteArray RsaKey::publicDer() const
{
    if (!m_key)
        return {};
    const int length = i2d_PUBKEY(m_key.get(), nullptr);
    if (length <= 0)
        return {};
    QByteArray der(length, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    i2d_PUBKEY(m_key.get(), &out);
    return der;
}

std::optional<QByteArray> RsaKey::encrypt(const QByteArray& plain) const
{
    return transform(plain, true);
}

std::optional<QByteArray> RsaKey::decrypt(const QByteArray& cipher) const
{
    // Only whole blocks go on to transform(). A null key has block size 0 and is caught before the
    // modulo.
    if (cipher.isEmpty() || blockSize() <= 0 || cipher.size() % blockSize() != 0)
        return std::nullopt;
    return transform(cipher, false);
}

std::optional<QByteArray> RsaKey::transform(const QByteArray& in, bool encrypt) const
{
    const int block = blockSize();
    const int step = encrypt ? block - kPkcs1Overhead : block;
    if (step <= 0)
        return std::nullopt;
    ContextPtr context = contextFor(m_key.get());
    const bool ready = context &&
                       (encrypt ? EVP_PKEY_encrypt_init(context.get())
                                : EVP_PKEY_decrypt_init(context.get())) > 0 &&
                       EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) > 0;
    if (!ready)
        return std::nullopt;
    QByteArray result;
    // With a 1024-bit key, 300 plain bytes go as 117, 117 and 66 and give 384 bytes; decryption
    // turns those three blocks back into 300. Empty plain text skips the loop and gives an empty
    // result, not nullopt.
    for (qsizetype offset = 0; offset < in.size(); offset += step) {
        const QByteArray part = in.mid(offset, step);
        QByteArray out(block, Qt::Uninitialized);
        // Holds the capacity on entry and the bytes written on return, so it is set afresh for
        // each block.
        size_t outLength = size_t(block);
        auto* to = reinterpret_cast<unsigned char*>(out.data());
        const auto* from = reinterpret_cast<const unsigned char*>(part.constData());
        const int rc =
            encrypt ? EVP_PKEY_encrypt(context.get(), to, &outLength, from, size_t(part.size()))
                    : EVP_PKEY_decrypt(context.get(), to, &outLength, from, size_t(part.size()));
        if (rc <= 0)
            return std::nullopt;
        result += out.left(qsizetype(outLength));
    }
    return result;
}
