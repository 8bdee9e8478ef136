/*
 * Builds small model records from XML items and checks the fields they end up with. The helper
 * parses a text into an element, initWithXML reads its attributes and children into a record, and
 * parts that are absent or unreadable leave empty text or 0. The last test looks at records made
 * without any XML.
 */
#include "Base/Model/AppAdvertise.h"
#include "Base/Model/AppObject.h"
#include "Base/Model/AppService.h"
#include "Base/Model/orgApplyObject.h"
#include "Platform/XMLElement.h"

#include <gtest/gtest.h>

namespace {

// A failed parse is reported but the null pointer is still returned, since ASSERT_TRUE can only be
// used in functions that return void.
XMLElementPtr parsed(const char* xml)
{
    const XMLElementPtr element = XMLElement::parse(QString::fromUtf8(xml));
    EXPECT_TRUE(element) << xml;
    return element;
}

} // namespace

TEST(AppService, FromItem)
{
    const auto service = AppService::initWithXML(
        parsed("<item jid='news@service.q' oper='modify'><serviceName>新闻</serviceName>"
               "<pcUrl>http://pc</pcUrl><iconUrl>http://icon</iconUrl>"
               "<sortIndex>3</sortIndex></item>"));
    EXPECT_EQ(service->serviceJID, QStringLiteral("news@service.q"));
    // The ID is the part of the jid before the '@'.
    EXPECT_EQ(service->serviceID, QStringLiteral("news"));
    EXPECT_EQ(service->oper, QStringLiteral("modify"));
    EXPECT_EQ(service->serviceName, QStringLiteral("新闻"));
    // This record fills forwardUrl from <pcUrl>, whereas AppAdvertise below reads it from
    // <forwardUrl>.
    EXPECT_EQ(service->forwardUrl, QStringLiteral("http://pc"));
    EXPECT_EQ(service->iconUrl, QStringLiteral("http://icon"));
    EXPECT_EQ(service->sortIndex, 3);
    EXPECT_FALSE(service->isUpdate);
    EXPECT_TRUE(service->versionArray.isEmpty());
}

TEST(AppService, ItemWithoutAtOrSortIndex)
{
    const auto service = AppService::initWithXML(parsed("<item jid='news'/>"));
    // Without an '@' the whole jid serves as the ID.
    EXPECT_EQ(service->serviceID, QStringLiteral("news"));
    EXPECT_EQ(service->sortIndex, 0);
    EXPECT_TRUE(service->serviceName.isEmpty());
    EXPECT_TRUE(service->oper.isEmpty());

    // A null element still gives a record, so the result can be used without a null check.
    const auto none = AppService::initWithXML(nullptr);
    EXPECT_TRUE(none->serviceID.isEmpty());
}

TEST(AppAdvertise, FromItem)
{
    const auto banner = AppAdvertise::initWithXML(
        parsed("<item oper='delete'><adPicId>a1</adPicId><forwardUrl>http://go</forwardUrl>"
               "<adUrl>http://img</adUrl><sortIndex>x</sortIndex></item>"));
    EXPECT_EQ(banner->oper, QStringLiteral("delete"));
    EXPECT_EQ(banner->adPicId, QStringLiteral("a1"));
    EXPECT_EQ(banner->forwardUrl, QStringLiteral("http://go"));
    EXPECT_EQ(banner->adUrl, QStringLiteral("http://img"));
    EXPECT_EQ(banner->sortIndex, 0);
}

TEST(SmallRecords, Defaults)
{
    orgApplyObject apply;
    // The one default here that is neither zero nor empty.
    EXPECT_EQ(apply.joinStatus, 2);
    EXPECT_FALSE(apply.org);

    AppObject counters;
    EXPECT_TRUE(counters.bannerArray.isEmpty());
    counters.bannerArray.append(QStringLiteral("http://img"));
    counters.bannerArray.append(QStringLiteral("http://go"));
    EXPECT_EQ(counters.bannerArray.size(), 2);
    EXPECT_EQ(counters.orgAdminNum, 0);
}
