/*
 * Checks how a department record is filled from a result row, from a server dictionary and from an
 * archive. The sources differ in key names, in how numbers are written and in which fields they
 * carry, so the tests also pin the value a field has when its source lacks it. The row fixture
 * doubles as the input of the archive test, which adds the fields that a row does not set.
 */
#include "Base/Model/AppDepartment.h"

#include <gtest/gtest.h>

namespace {

// Gives the columns values that differ from what a missing column yields, so a column that is not
// read shows up as a failed comparison. Numbers are typed here, unlike the texts in the server
// dictionary.
AppDepartmentPtr fullDepartment()
{
    return AppDepartment::initWithDepartmentResultRow({
        {QStringLiteral("_departmentId"), QStringLiteral("d1")},
        {QStringLiteral("_orgId"), QStringLiteral("o1")},
        {QStringLiteral("_parentId"), QStringLiteral("0")},
        {QStringLiteral("_departmentName"), QStringLiteral("研发部")},
        {QStringLiteral("_departmentType"), QStringLiteral("t")},
        {QStringLiteral("_weight"), QVariant(qint64(3))},
        {QStringLiteral("_path"), QStringLiteral("R>研发部")},
        {QStringLiteral("_count"), QVariant(qint64(42))},
        {QStringLiteral("_clickDate"), QVariant(86400.25)},
        {QStringLiteral("_cael"), QVariant(qint64(1))},
        {QStringLiteral("_eTag"), QStringLiteral("tag")},
    });
}

} // namespace

TEST(AppDepartment, FromRow)
{
    const auto dept = fullDepartment();
    EXPECT_EQ(dept->departmentId, QStringLiteral("d1"));
    EXPECT_EQ(dept->parentId, QStringLiteral("0"));
    EXPECT_EQ(dept->name, QStringLiteral("研发部"));
    EXPECT_EQ(dept->type, QStringLiteral("t"));
    EXPECT_EQ(dept->weight, 3);
    EXPECT_EQ(dept->path, QStringLiteral("R>研发部"));
    EXPECT_EQ(dept->memberCount, 42);
    // The column holds seconds since the epoch with a fraction: 86400.25 s becomes 86400250 ms.
    EXPECT_EQ(dept->clickDate.toMSecsSinceEpoch(), 86400250);
    EXPECT_TRUE(dept->caeal);
    EXPECT_EQ(dept->eTag, QStringLiteral("tag"));

    // A missing date column reads as 0 and so gives the epoch, a valid date, whereas the
    // dictionary reader leaves the date invalid.
    const auto empty = AppDepartment::initWithDepartmentResultRow({});
    EXPECT_EQ(empty->clickDate.toMSecsSinceEpoch(), 0);
    EXPECT_FALSE(empty->caeal);
}

TEST(AppDepartment, FromServerDictionary)
{
    const auto dept = AppDepartment::initWithDic({
        {QStringLiteral("dept-id"), QStringLiteral("d1")},
        {QStringLiteral("org-id"), QStringLiteral("o1")},
        {QStringLiteral("parent-id"), QStringLiteral("d0")},
        {QStringLiteral("name"), QStringLiteral("n")},
        {QStringLiteral("type"), QStringLiteral("07")},
        {QStringLiteral("weight"), QStringLiteral("5x")},
        {QStringLiteral("path-name"), QStringLiteral("p")},
        {QStringLiteral("count"), QStringLiteral("not a number")},
        {QStringLiteral("eTag"), QStringLiteral("ignored")},
    });
    EXPECT_EQ(dept->departmentId, QStringLiteral("d1"));
    EXPECT_EQ(dept->parentId, QStringLiteral("d0"));
    // The type stays text, so its leading zero survives.
    EXPECT_EQ(dept->type, QStringLiteral("07"));
    // Number texts are read up to the first non-digit: "5x" gives 5, and text without leading
    // digits gives 0.
    EXPECT_EQ(dept->weight, 5);
    EXPECT_EQ(dept->path, QStringLiteral("p"));
    EXPECT_EQ(dept->memberCount, 0);
    // The dictionary does hold an eTag, but this reader does not take it over.
    EXPECT_TRUE(dept->eTag.isEmpty());
    EXPECT_FALSE(dept->clickDate.isValid());
    EXPECT_FALSE(dept->caeal);
}

TEST(AppDepartment, ArchiveCopyKeepsNineFields)
{
    auto dept = fullDepartment();
    // These are set by hand because the row lacks them. Level, memberNum and hasChildren must
    // survive the archive, while orderNum and hasChangeData must not.
    dept->level = 2;
    dept->memberNum = 7;
    dept->hasChildren = true;
    dept->orderNum = 4;
    dept->hasChangeData = true;

    const auto copy = AppDepartment::unarchiveFromData(dept->archivedData());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->departmentId, dept->departmentId);
    EXPECT_EQ(copy->orgId, dept->orgId);
    EXPECT_EQ(copy->parentId, dept->parentId);
    EXPECT_EQ(copy->name, dept->name);
    EXPECT_EQ(copy->type, dept->type);
    EXPECT_EQ(copy->weight, 3);
    EXPECT_EQ(copy->level, 2);
    EXPECT_TRUE(copy->hasChildren);
    EXPECT_EQ(copy->memberNum, 7);

    // From here on the fields held real values in the source, such as memberCount 42, so an empty
    // or zero copy proves that they are not archived.
    EXPECT_TRUE(copy->path.isEmpty());
    EXPECT_EQ(copy->memberCount, 0);
    EXPECT_TRUE(copy->eTag.isEmpty());
    EXPECT_FALSE(copy->clickDate.isValid());
    EXPECT_FALSE(copy->caeal);
    EXPECT_EQ(copy->orderNum, 0);
    EXPECT_FALSE(copy->hasChangeData);

    // Unreadable bytes give a null pointer, while an empty but readable key map gives a record
    // with empty fields.
    EXPECT_FALSE(AppDepartment::unarchiveFromData(QByteArray("junk")));
    const auto fromEmpty = AppDepartment::initWithCoder({});
    EXPECT_TRUE(fromEmpty->departmentId.isEmpty());
    EXPECT_EQ(fromEmpty->memberNum, 0);
}
