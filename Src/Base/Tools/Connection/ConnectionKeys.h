#pragma once

#include <QtCore/QString>

// Names under which the login cache is kept: user defaults unless marked keychain.
namespace ConnectionKeys {
inline const QString KeychainService = QStringLiteral("Tessel Login");
inline const QString ServerInfo = QStringLiteral("NBDiskLoginServerInfoKey");
inline const QString ServerIndex = QStringLiteral("NBDiskLoginServerIndexKey");
inline const QString Token = QStringLiteral("NBDiskLoginToKenKey"); // keychain
inline const QString Sequence = QStringLiteral("NBDiskLoginSequenceKey");
inline const QString Jid = QStringLiteral("NBDiskLoginJidKey");
inline const QString UserDigest = QStringLiteral("NBDiskLoginUserKey"); // keychain
inline const QString DeviceToken = QStringLiteral("NBDiskDeviceTokenKey");
inline const QString ClientPublicKey = QStringLiteral("NBDiskClintRASPublicKey");
inline const QString ClientPrivateKey = QStringLiteral("NBDiskClintRASPrivateKey"); // keychain
inline const QString ServerPublicKey = QStringLiteral("NBDiskServerRASPublicKey");
inline const QString ClientPrivatePem = QStringLiteral("privateKey.pem"); // keychain
// Discovery servers and ports: comma-separated settings.
inline const QString DiscoveryServers = QStringLiteral("DiscoveryServers");
inline const QString DiscoveryPorts = QStringLiteral("DiscoveryPorts");
} // namespace ConnectionKeys
