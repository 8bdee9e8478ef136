/*
 * Wraps an OpenSSL RSA key that has exactly one owner: it can be moved, not copied, and is freed
 * with the object. Keys come from generate or from PEM or DER text through decode, and a failure
 * gives a null object instead of an error. The block methods handle one padded block, and the cut
 * methods split longer data into blocks and call them in turn. Failure shows as an empty result
 * throughout, so callers have to test for it.
 */
#include "Base/Tools/Connection/RsaCrypto.h"

#include <QtCore/QStringBuilder>

#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace {

// DER writes lengths below 128 in one byte and longer ones after a count byte: 100 gives 64, 200
// gives 81 C8 and 300 gives 82 01 2C. The two-byte form ends at 65535.
QByteArray derLength(qsizetype length)
{
    QByteArray out;
    if (length < 0x80) {
        out.append(char(length));
    } else if (length <= 0xFF) {
        out.append(char(0x81)).append(char(length));
    } else {
        out.append(char(0x82)).append(char((length >> 8) & 0xFF)).append(char(length & 0xFF));
    }
    return out;
}

EVP_PKEY* decode(const QByteArray& data, const char* inputType, const char* structure)
{
    EVP_PKEY* key = nullptr;
    // A null structure leaves the key's container open, which lets fromPem read several forms.
    // Selection 0 likewise asks for neither a public nor a private key in particular.
    OSSL_DECODER_CTX* ctx =
        OSSL_DECODER_CTX_new_for_pkey(&key, inputType, structure, "RSA", 0, nullptr, nullptr);
    if (!ctx)
        return nullptr;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    size_t length = size_t(data.size());
    if (!OSSL_DECODER_from_data(ctx, &bytes, &length)) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    OSSL_DECODER_CTX_free(ctx);
    return key;
}

using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

} // namespace

RsaCrypto::RsaCrypto() = default;

RsaCrypto::~RsaCrypto()
{
    EVP_PKEY_free(m_key);
}

RsaCrypto::RsaCrypto(RsaCrypto&& other) noexcept : m_key(other.m_key)
{
    // Without this both objects would free the same key.
    other.m_key = nullptr;
}

RsaCrypto& RsaCrypto::operator=(RsaCrypto&& other) noexcept
{
    if (this != &other) {
        EVP_PKEY_free(m_key);
        m_key = other.m_key;
        other.m_key = nullptr;
    }
    return *this;
}

RsaCrypto RsaCrypto::generate(int bits)
{
    // The smart pointer frees the context on each early return.
    CtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) <= 0)
        return {};
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_generate(ctx.get(), &key) <= 0)
        return {};
    return RsaCrypto(key);
}

RsaCrypto RsaCrypto::fromPem(const QByteArray& pem)
{
    return RsaCrypto(decode(pem, "PEM", nullptr));
}

RsaCrypto RsaCrypto::fromSubjectPublicKeyInfoDer(const QByteArray& der)
{
    return RsaCrypto(decode(der, "DER", "SubjectPublicKeyInfo"));
}

bool RsaCrypto::hasPrivateKey() const
{
    if (!m_key)
        return false;
    // OpenSSL allocates the number for the private exponent, so it is wiped as well as freed,
    // whether or not the lookup succeeded.
    BIGNUM* d = nullptr;
    const bool has = EVP_PKEY_get_bn_param(m_key, OSSL_PKEY_PARAM_RSA_D, &d) == 1 && d;
    BN_clear_free(d);
    return has;
}

int RsaCrypto::sizeInBytes() const
{
    return m_key ? EVP_PKEY_get_size(m_key) : 0;
}

QByteArray RsaCrypto::pem(Form form) const
{
    if (!m_key || (form == Form::Pkcs1Private && !hasPrivateKey()))
        return {};
    const int selection =
        form == Form::Pkcs1Private ? OSSL_KEYMGMT_SELECT_KEYPAIR : OSSL_KEYMGMT_SELECT_PUBLIC_KEY;
    // For RSA keys "type-specific" means the PKCS#1 layout, and the selection above decides
    // between its private and public form.
    const char* structure =
        form == Form::SubjectPublicKeyInfo ? "SubjectPublicKeyInfo" : "type-specific";
    OSSL_ENCODER_CTX* ctx =
        OSSL_ENCODER_CTX_new_for_pkey(m_key, selection, "PEM", structure, nullptr);
    if (!ctx)
        return {};
    unsigned char* data = nullptr;
    size_t length = 0;
    QByteArray out;
    if (OSSL_ENCODER_to_data(ctx, &data, &length) == 1)
        out = QByteArray(reinterpret_cast<const char*>(data), qsizetype(length));
    // Wiped before it is freed, since the buffer may hold the private key.
    OPENSSL_clear_free(data, length);
    OSSL_ENCODER_CTX_free(ctx);
    return out;
}

QByteArray RsaCrypto::encryptBlock(const QByteArray& piece, bool usePrivate) const
{
    if (!m_key || piece.isEmpty() || (usePrivate && !hasPrivateKey()))
        return {};
    CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, m_key, nullptr), EVP_PKEY_CTX_free);
    if (!ctx)
        return {};
    // No digest is set on the context, so signing pads the piece as it stands, without hashing it
    // or adding a digest identifier.
    const int init = usePrivate ? EVP_PKEY_sign_init(ctx.get()) : EVP_PKEY_encrypt_init(ctx.get());
    if (init <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        return {};
    const auto* in = reinterpret_cast<const unsigned char*>(piece.constData());
    // Goes in as the room in the buffer and comes back as the number of bytes written.
    size_t length = size_t(sizeInBytes());
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    const int rc = usePrivate
                       ? EVP_PKEY_sign(ctx.get(), outBytes, &length, in, size_t(piece.size()))
                       : EVP_PKEY_encrypt(ctx.get(), outBytes, &length, in, size_t(piece.size()));
    if (rc <= 0)
        return {};
    out.resize(qsizetype(length));
    return out;
}

QByteArray RsaCrypto::decryptBlock(const QByteArray& block, bool usePrivate) const
{
    if (!m_key || block.isEmpty() || (usePrivate && !hasPrivateKey()))
        return {};
    CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, m_key, nullptr), EVP_PKEY_CTX_free);
    if (!ctx)
        return {};
    // Mirrors encryptBlock: what the public key encrypted needs the private key here, and what the
    // private key signed is recovered with the public one.
    const int init =
        usePrivate ? EVP_PKEY_decrypt_init(ctx.get()) : EVP_PKEY_verify_recover_init(ctx.get());
    if (init <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        return {};
    const auto* in = reinterpret_cast<const unsigned char*>(block.constData());
    size_t length = size_t(sizeInBytes());
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    const int rc =
        usePrivate
            ? EVP_PKEY_decrypt(ctx.get(), outBytes, &length, in, size_t(block.size()))
            : EVP_PKEY_verify_recover(ctx.get(), outBytes, &length, in, size_t(block.size()));
    if (rc <= 0)
        return {};
    // The plain text is shorter than the block once the padding is gone, so the unused end of the
    // buffer must be cut off.
    out.resize(qsizetype(length));
    return out;
}

QByteArray RsaCrypto::subjectPublicKeyInfoFromPkcs1(const QByteArray& rsaPublicKeyDer)
{
    static const QByteArray algorithm = QByteArray::fromHex("300d06092a864886f70d0101010500");
    QByteArray bitString;
    // A BIT STRING starts with a count of unused bits, here zero, hence the extra byte in the
    // length. A 140-byte key gives 03 81 8D 00 and the key, 144 bytes; with the 15 bytes of
    // algorithm the content is 159 bytes, so the outer header is 30 81 9F.
    bitString.append(char(0x03)).append(derLength(rsaPublicKeyDer.size() + 1)).append(char(0));
    bitString.append(rsaPublicKeyDer);
    const QByteArray content = algorithm + bitString;
    QByteArray out;
    out.append(char(0x30)).append(derLength(content.size())).append(content);
    return out;
}

QByteArray RsaCrypto::pemBody(const QByteArray& pem)
{
    // The text between the second and third run of five dashes.
    const QByteArray dashes("-----");
    qsizetype first = pem.indexOf(dashes);
    if (first < 0)
        return {};
    qsizetype second = pem.indexOf(dashes, first + 5);
    if (second < 0)
        return {};
    const qsizetype bodyStart = second + 5;
    const qsizetype third = pem.indexOf(dashes, bodyStart);
    if (third < 0)
        return {};
    // Trimming drops the line breaks next to the markers; those inside the body stay.
    return pem.mid(bodyStart, third - bodyStart).trimmed();
}

QByteArray RsaCrypto::encryptCut(const QByteArray& text, bool usePrivate) const
{
    // The padding takes at least 11 bytes of a block. A 128-byte key leaves 117, so 250 bytes go
    // as 117, 117 and 16 and give three blocks, 384 bytes or 512 Base64 characters. Without a key
    // this is -11, and the check below keeps the loop from stepping backwards.
    const int pieceSize = sizeInBytes() - 11;
    if (text.isEmpty() || pieceSize <= 0)
        return {};
    QByteArray joined;
    for (qsizetype at = 0; at < text.size(); at += pieceSize) {
        const QByteArray block = encryptBlock(text.mid(at, pieceSize), usePrivate);
        if (block.isEmpty())
            return {};
        joined.append(block);
    }
    return joined.toBase64();
}

QByteArray RsaCrypto::decryptCut(const QByteArray& base64, bool usePrivate) const
{
    const int blockSize = sizeInBytes();
    const QByteArray data = QByteArray::fromBase64(base64);
    if (data.isEmpty() || blockSize <= 0)
        return {};
    QByteArray joined;
    for (qsizetype at = 0; at < data.size(); at += blockSize) {
        QByteArray plain = decryptBlock(data.mid(at, blockSize), usePrivate);
        // A block that decrypts to "ab", a zero byte and "cd" adds "ab"; one that starts with a
        // zero byte adds nothing and so fails the whole text.
        const qsizetype zero = plain.indexOf('\0');
        if (zero >= 0)
            plain.truncate(zero);
        if (plain.isEmpty())
            return {};
        joined.append(plain);
    }
    for (char c : std::as_const(joined)) {
        if (static_cast<unsigned char>(c) > 127)
            return {};
    }
    // Comes after the check for empty blocks, so a text made up of line feeds alone still ends up
    // empty.
    joined.replace('\n', QByteArray());
    return joined;
}
