/*
 * Turns the parts of an XMPP address into their canonical form with libidn's stringprep profiles
 * and joins them. The three part functions hand their text and profile to one shared helper, which
 * also enforces the size limits; jid() calls them and gives up at the first part that fails. No
 * state is kept between calls.
 */
#include "Base/Tools/JidPrep.h"

#include <stringprep.h>

#include <vector>

namespace JidPrep {

namespace {

// RFC 6122: every prepared part is at most 1023 bytes.
constexpr qsizetype MaxPartBytes = 1023;
// Far more than any part can legitimately need before preparation.
constexpr qsizetype MaxInputBytes = 16 * 1024;

std::optional<QString> prepare(const QString& text, const Stringprep_profile* profile)
{
    // stringprep() reads a zero-terminated string, so an embedded null would silently cut the text
    // short; a lone surrogate has no UTF-8 form.
    if (text.contains(QChar(0)) || !QStringView(text).isValidUtf16()) {
        return std::nullopt;
    }
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > MaxInputBytes) {
        return std::nullopt;
    }
    // Case folding can grow the text; retry with a larger buffer when the library asks for it.
    size_t capacity = static_cast<size_t>(utf8.size()) * 4 + 16;
    // stringprep() works in place, so each attempt starts from a fresh copy. The zero fill
    // supplies the terminator. For 10 input bytes the capacities are 56, 112, 224 and 448.
    for (int attempt = 0; attempt < 4; ++attempt, capacity *= 2) {
        std::vector<char> buffer(capacity, '\0');
        std::copy(utf8.cbegin(), utf8.cend(), buffer.begin());
        const int rc =
            stringprep(buffer.data(), buffer.size(), Stringprep_profile_flags(0), profile);
        if (rc == STRINGPREP_TOO_SMALL_BUFFER) {
            continue;
        }
        if (rc != STRINGPREP_OK) {
            return std::nullopt;
        }
        const QByteArray prepared(buffer.data());
        // The limit counts UTF-8 bytes, not characters: 400 characters of 3 bytes make 1200 and
        // are refused.
        if (prepared.size() > MaxPartBytes) {
            return std::nullopt;
        }
        return QString::fromUtf8(prepared);
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> nodeprep(const QString& node)
{
    return prepare(node, stringprep_xmpp_nodeprep);
}

std::optional<QString> nameprep(const QString& domain)
{
    std::optional<QString> prepared = prepare(domain, stringprep_nameprep);
    // Nameprep itself allows the JID separators; a domain must not hold them.
    if (prepared &&
        (prepared->contains(QLatin1Char('@')) || prepared->contains(QLatin1Char('/')))) {
        return std::nullopt;
    }
    return prepared;
}

std::optional<QString> resourceprep(const QString& resource)
{
    return prepare(resource, stringprep_xmpp_resourceprep);
}

std::optional<QString> jid(const QString& node, const QString& domain, const QString& resource)
{
    const std::optional<QString> preparedDomain = nameprep(domain);
    if (!preparedDomain || preparedDomain->isEmpty()) {
        return std::nullopt;
    }
    QString result = *preparedDomain;
    if (!node.isEmpty()) {
        const std::optional<QString> preparedNode = nodeprep(node);
        // A node that was given but prepares to nothing is refused rather than dropped, which
        // would yield a different address.
        if (!preparedNode || preparedNode->isEmpty()) {
            return std::nullopt;
        }
        result = *preparedNode + QLatin1Char('@') + result;
    }
    if (!resource.isEmpty()) {
        const std::optional<QString> preparedResource = resourceprep(resource);
        if (!preparedResource || preparedResource->isEmpty()) {
            return std::nullopt;
        }
        result += QLatin1Char('/') + *preparedResource;
    }
    return result;
}

} // namespace JidPrep
