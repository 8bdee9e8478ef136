/*
 * Checks RSA text encryption from both ends: CipherKeyStore makes the client's pair and decrypts,
 * NRSA encrypts with the public key last written to it, and RsaCrypto converts between key forms.
 * Text is cut into pieces of at most 117 bytes, each becoming a 128-byte block, and travels as
 * base64. CipherKeyStore and NRSA are shared instances, so a key set by one test is still there in
 * the next, and a test that needs a key sets its own first. The last test puts the openssl command
 * on the other side, so that tool must be on the PATH.
 */
#include "Base/Tools/Connection/RsaCrypto.h"
#include "Base/Tools/Connection/CipherKeyStore.h"
#include "Base/Tools/Connection/NRSA.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <gtest/gtest.h>

namespace {

// Runs the tool to its end and returns its standard output. The checks are EXPECT because gtest's
// ASSERT macros need a function returning void, so after a failure the caller goes on with
// whatever output there was.
QByteArray runOpenssl(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    EXPECT_TRUE(process.waitForStarted());
    process.write(input);
    // Closing the channel gives the tool end of file on standard input, so a command that reads it
    // does not wait for more.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Opening write-only truncates, so a name can be used again for shorter data. QFile's destructor
// flushes and closes the file before the caller uses the path.
QString writeFile(const QString& dir, const QString& name, const QByteArray& data)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return path;
}

} // namespace

TEST(RsaCryptoTest, FreshPairPublicKeyIsSubjectPublicKeyInfo)
{
    CipherKeyStore& store = CipherKeyStore::shareInstance();
    ASSERT_TRUE(store.generateRSAKeyPairWithKeySize(1024));
    ASSERT_TRUE(store.exportRSAKeys());
    const auto publicKey = store.publicKeyBase64();
    ASSERT_TRUE(publicKey.has_value());
    // 162 bytes of DER make 162 / 3 * 4 = 216 characters, with no base64 padding.
    EXPECT_EQ(publicKey->size(), 216);
    const QByteArray der = QByteArray::fromBase64(publicKey->toLatin1());
    ASSERT_EQ(der.size(), 162);
    // The prefix is fixed for this key size: 0x9f = 159 bytes follow the first three, and 0x8d =
    // 141 counts the unused-bits byte and the 140 bytes of modulus and exponent.
    EXPECT_EQ(der.left(22).toHex(), QByteArray("30819f300d06092a864886f70d010101050003818d00"));

    // Our hand-made wrapping equals what OpenSSL writes for the same key.
    const RsaCrypto key = RsaCrypto::fromSubjectPublicKeyInfoDer(der);
    ASSERT_FALSE(key.isNull());
    // The last line of the body has 216 - 3 * 64 = 24 characters, so formattKeyStr leaves it open
    // and the line feed before the END line is added here.
    EXPECT_EQ(QByteArray(key.pem(RsaCrypto::Form::SubjectPublicKeyInfo)),
              QByteArray("-----BEGIN PUBLIC KEY-----\n") +
                  NRSA::formattKeyStr(*publicKey).toLatin1() + "\n-----END PUBLIC KEY-----\n");

    const auto privateBody = store.privateKeyBase64();
    ASSERT_TRUE(privateBody.has_value());
    // The private key comes back as a PEM body: its line feeds stay, but the BEGIN and END lines
    // are gone, since a dash is not in the base64 alphabet.
    EXPECT_TRUE(privateBody->contains(QLatin1Char('\n')));
    EXPECT_FALSE(privateBody->contains(QLatin1Char('-')));
}

TEST(RsaCryptoTest, FormattKeyStrBreaksEverySixtyFourCharacters)
{
    const QString key216(216, QLatin1Char('A'));
    const QString formatted = NRSA::formattKeyStr(key216);
    // Three full lines and a rest of 24 add three feeds. Each feed shifts the next one: 64, then
    // 64 + 65 = 129, then 129 + 65 = 194.
    EXPECT_EQ(formatted.size(), 219);
    for (int at : {64, 129, 194})
        EXPECT_EQ(formatted.at(at), QLatin1Char('\n')) << at;
    // A full last line gets its feed too, so 128 characters become 130.
    EXPECT_EQ(NRSA::formattKeyStr(QString(128, QLatin1Char('B'))),
              QString(64, QLatin1Char('B')) + QLatin1Char('\n') + QString(64, QLatin1Char('B')) +
                  QLatin1Char('\n'));
    EXPECT_EQ(NRSA::formattKeyStr(QString(63, QLatin1Char('C'))), QString(63, QLatin1Char('C')));
    EXPECT_EQ(NRSA::formattKeyStr(QString()), QString());
}

TEST(RsaCryptoTest, PiecesAndBlocksRoundTripWithLineFeedsRemoved)
{
    CipherKeyStore& store = CipherKeyStore::shareInstance();
    ASSERT_TRUE(store.generateRSAKeyPairWithKeySize(1024));
    ASSERT_TRUE(store.exportRSAKeys());
    NRSA& nrsa = NRSA::shareInstance();
    nrsa.writePukWithKey(*store.publicKeyBase64());

    struct Case
    {
        int length;
        int base64Length;
    };
    // PKCS#1 v1.5 padding takes at least 11 of a block's 128 bytes, which leaves 117 for text. So
    // 117 fits one block (172 base64 characters), 118 spills one character into a second (256
    // bytes, 344 characters), and 234 fills two without starting a third.
    for (const Case& c : {Case{1, 172}, Case{117, 172}, Case{118, 344}, Case{234, 344}}) {
        QString text;
        for (int i = 0; i < c.length; ++i)
            text += QChar(u'a' + i % 26);
        const auto cipher = nrsa.encryptByRsaWithCutData(text, 0);
        ASSERT_TRUE(cipher.has_value());
        EXPECT_EQ(cipher->size(), c.base64Length) << c.length;
        EXPECT_EQ(store.decryptByRsaWithCutData(*cipher, 1), text) << c.length;
    }

    const auto withFeeds = nrsa.encryptByRsaWithCutData(QStringLiteral("a\nb\nc"), 0);
    EXPECT_EQ(store.decryptByRsaWithCutData(*withFeeds, 1), QStringLiteral("abc"));
    // Empty text gives a present but empty string. An optional without a value means there is no
    // usable key, as NoServerKeyGivesNothing checks.
    EXPECT_EQ(nrsa.encryptByRsaWithCutData(QString(), 0), QString());

    // Non-ASCII plain text and garbage both give the empty text.
    const auto chinese = nrsa.encryptByRsaWithCutData(QStringLiteral("张伟"), 0);
    EXPECT_EQ(store.decryptByRsaWithCutData(*chinese, 1), QString());
    EXPECT_EQ(store.decryptByRsaWithCutData(QStringLiteral("bm90IGEgYmxvY2s="), 1), QString());
}

TEST(RsaCryptoTest, NoServerKeyGivesNothing)
{
    NRSA& nrsa = NRSA::shareInstance();
    nrsa.writePukWithKey(QStringLiteral("bm90IGEga2V5"));
    EXPECT_FALSE(nrsa.encryptByRsaWithCutData(QStringLiteral("x"), 0).has_value());
}

TEST(RsaCryptoTest, OpensslDecryptsWhatWeEncryptAndTheOtherWayRound)
{
    const QString dir = TestSupport::freshDir(QStringLiteral("openssl"));
    runOpenssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:1024"),
                QStringLiteral("-out"), dir + QStringLiteral("/server.pem")});
    const QByteArray spkiPem =
        runOpenssl({QStringLiteral("pkey"), QStringLiteral("-in"),
                    dir + QStringLiteral("/server.pem"), QStringLiteral("-pubout")});
    NRSA& nrsa = NRSA::shareInstance();
    // NRSA gets the key as one line of base64, the form publicKeyBase64() gives, so the line feeds
    // of the PEM body are taken out.
    nrsa.writePukWithKey(
        QString::fromLatin1(RsaCrypto::pemBody(spkiPem)).remove(QLatin1Char('\n')));
    const QString text =
        QStringLiteral("<t-type>1</t-type><params><tel>13900000001</tel></params>");
    const auto cipher = nrsa.encryptByRsaWithCutData(text, 0);
    ASSERT_TRUE(cipher.has_value());
    const QByteArray block = QByteArray::fromBase64(cipher->toLatin1());
    // The text has 57 characters and fits one piece, so a single pkeyutl run can decrypt all of
    // it.
    ASSERT_EQ(block.size(), 128);
    const QString blockPath = writeFile(dir, QStringLiteral("block.bin"), block);
    EXPECT_EQ(
        runOpenssl({QStringLiteral("pkeyutl"), QStringLiteral("-decrypt"), QStringLiteral("-inkey"),
                    dir + QStringLiteral("/server.pem"), QStringLiteral("-pkeyopt"),
                    QStringLiteral("rsa_padding_mode:pkcs1"), QStringLiteral("-in"), blockPath}),
        text.toUtf8());

    CipherKeyStore& store = CipherKeyStore::shareInstance();
    ASSERT_TRUE(store.generateRSAKeyPairWithKeySize(1024));
    ASSERT_TRUE(store.exportRSAKeys());
    const QByteArray clientSpki = "-----BEGIN PUBLIC KEY-----\n" +
                                  NRSA::formattKeyStr(*store.publicKeyBase64()).toLatin1() +
                                  "\n-----END PUBLIC KEY-----\n";
    const QString pubPath = writeFile(dir, QStringLiteral("client.pub"), clientSpki);
    QByteArray joined;
    // pkeyutl encrypts one block per run, so the pieces are cut by hand: a full 117 bytes, then
    // 23. The raw blocks are joined before base64, and the store has to split the 256 bytes at 128
    // again.
    for (const QByteArray& piece : {QByteArray(117, 'x'), QByteArray("<jid>100001@q/mac</jid>")}) {
        const QString piecePath = writeFile(dir, QStringLiteral("piece.txt"), piece);
        joined += runOpenssl({QStringLiteral("pkeyutl"), QStringLiteral("-encrypt"),
                              QStringLiteral("-pubin"), QStringLiteral("-inkey"), pubPath,
                              QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:pkcs1"),
                              QStringLiteral("-in"), piecePath});
    }
    ASSERT_EQ(joined.size(), 256);
    EXPECT_EQ(store.decryptByRsaWithCutData(QString::fromLatin1(joined.toBase64()), 1),
              QString(117, QLatin1Char('x')) + QStringLiteral("<jid>100001@q/mac</jid>"));
}
