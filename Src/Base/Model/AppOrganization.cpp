/*
 * Turns store rows and server maps into organisation records and makes the Latin sort name that
 * goes with them. A store row supplies that name ready-made in a column, while initWithDic derives
 * it through latinSortName. Sort names come from one shared ICU transliterator behind a lock, so
 * threads building records from server maps take turns there.
 */
#include "Base/Model/AppOrganization.h"

#include "Base/Model/ServerValue.h"

#include <algorithm>
#include <mutex>
#include <unicode/translit.h>
#include <unicode/unistr.h>

using namespace ServerValue;

namespace {

// Held for the whole of the look-up and the transform in latinSortName, since both touch the one
// shared instance.
std::mutex transliteratorLock;

// The transform costs tens of microseconds per character; a sort name needs only the start.
constexpr qsizetype kMaxSortNameSource = 256;

icu::Transliterator* hanLatin()
{
    // The lambda runs once, on the first call, and its result is kept for the life of the process.
    // A failure is kept too: the null is not retried, and later names come back empty.
    static icu::Transliterator* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::Transliterator* t = icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Han-Latin"), UTRANS_FORWARD, status);
        if (U_FAILURE(status)) {
            delete t;
            // The cast gives both returns the same type, which the lambda's return type deduction
            // requires.
            return static_cast<icu::Transliterator*>(nullptr);
        }
        return t;
    }();
    return instance;
}

} // namespace

QString AppOrganization::latinSortName(const QString& name)
{
    if (name.isEmpty())
        return QString();
    std::lock_guard<std::mutex> guard(transliteratorLock);
    icu::Transliterator* t = hanLatin();
    if (!t)
        return QString();
    qsizetype length = std::min(name.size(), kMaxSortNameSource);
    // A cut between the halves of a surrogate pair would leave a broken character at the end. With
    // 300 units and a high surrogate at index 255, the length drops from 256 to 255.
    if (length < name.size() && name.at(length - 1).isHighSurrogate())
        --length;
    icu::UnicodeString text(reinterpret_cast<const UChar*>(name.utf16()), int32_t(length));
    t->transliterate(text);
    // The length is passed along because the ICU buffer need not end in a null; QString copies the
    // characters before the local text goes away.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// agreeType has no column here and keeps its default of 0.
AppOrganizationPtr AppOrganization::initWithOrgResultRow(const QVariantMap& row)
{
    auto org = std::make_shared<AppOrganization>();
    org->orgId = text(row, QStringLiteral("_orgId"));
    org->orgName = text(row, QStringLiteral("_orgName"));
    org->abbrName = text(row, QStringLiteral("_abbrName"));
    org->PYName = text(row, QStringLiteral("_PYName"));
    org->type = int32(row, QStringLiteral("_type"));
    org->orgEmail = text(row, QStringLiteral("_orgEmail"));
    org->logo = text(row, QStringLiteral("_logo"));
    org->webAddress = text(row, QStringLiteral("_webAddress"));
    org->orgDescription = text(row, QStringLiteral("_orgDescription"));
    org->tel = text(row, QStringLiteral("_tel"));
    org->address = text(row, QStringLiteral("_address"));
    org->orgMenberCount = int32(row, QStringLiteral("_orgMenberCount"));
    org->callOrgId = text(row, QStringLiteral("_callOrgId"));
    org->callOrgKey = text(row, QStringLiteral("_callOrgKey"));
    org->authentication = int32(row, QStringLiteral("_authentication"));
    return org;
}

AppOrganizationPtr AppOrganization::initWithDic(const QVariantMap& dic)
{
    auto org = std::make_shared<AppOrganization>();
    org->orgId = text(dic, QStringLiteral("org-id"));
    org->orgName = text(dic, QStringLiteral("name"));
    org->abbrName = text(dic, QStringLiteral("abbr-name"));
    org->type = int32(dic, QStringLiteral("type"));
    org->logo = text(dic, QStringLiteral("logo"));
    org->orgEmail = text(dic, QStringLiteral("email"));
    org->webAddress = text(dic, QStringLiteral("web-address"));
    org->orgDescription = text(dic, QStringLiteral("description"));
    org->agreeType = int32(dic, QStringLiteral("agree-type"));
    org->orgMenberCount = int32(dic, QStringLiteral("mbr-count"));
    org->callOrgId = text(dic, QStringLiteral("call-orgid"));
    org->callOrgKey = text(dic, QStringLiteral("call-orgpwd"));
    org->authentication = int32(dic, QStringLiteral("auth"));
    // Must follow the reading of orgName, its only input. When no transliterator could be made,
    // PYName is empty and the record is still returned.
    org->PYName = latinSortName(org->orgName);
    return org;
}

QString AppOrganization::description() const
{
    return QStringLiteral("orgId:") % orgId % QStringLiteral(", orgName:") % orgName %
           QStringLiteral(", PYName:") % PYName % QStringLiteral(", abbrName:") % abbrName %
           QStringLiteral(", orgEmail:") % orgEmail % QStringLiteral(", logo:") % logo %
           QStringLiteral(", webAddress:") % webAddress % QStringLiteral(", orgDescription:") %
           orgDescription % QStringLiteral(", tel:") % tel % QStringLiteral(", address:") %
           address % QStringLiteral(", agreeType:") % QString::number(agreeType);
}
