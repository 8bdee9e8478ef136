// ctest-label: ui
#include "Base/Model/MemberInfoUnionObject.h"
#include "Contact/Organization/View/Cell/CompanyCell.h"
#include "Contact/Organization/View/Cell/FamilyCell.h"
#include "Contact/Organization/View/Cell/SchoolCell.h"

#include <QtGui/QFontMetricsF>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <gtest/gtest.h>

namespace {

MemberInfoUnionObjectPtr membership(int type, const QString& identity,
                                    const QList<std::pair<QString, QString>>& departments)
{
    // The type decides which kind of card the tests get for this object, and the identity tells
    // teacher, parent and others apart within a school.
    auto org = std::make_shared<AppOrganization>();
    org->orgName = QStringLiteral("星海");
    org->type = type;
    auto member = std::make_shared<OrgMember>();
    member->memberId = QStringLiteral("m1");
    member->remarkName = QStringLiteral("刘老师");
    member->identityName = identity;
    QList<OrgMemberDepartmentPtr> places;
    // The pairs hold path and duty and keep their order, so where a card lists them the other way
    // round, the card did the turning.
    for (const auto& [path, duty] : departments) {
        auto place = std::make_shared<OrgMemberDepartment>();
        place->pathName = path;
        place->dutyName = duty;
        places.append(place);
    }
    return MemberInfoUnionObject::unionWithOrg(org, member, places);
}

// The card's fields in reading order (top, then left), with the texts they show.
QStringList texts(const QWidget& card)
{
    // findChildren() follows the object tree, not the layout, so the fields are sorted by where
    // they stand on the card.
    QList<QLineEdit*> fields = card.findChildren<QLineEdit*>();
    std::sort(fields.begin(), fields.end(), [&card](QLineEdit* a, QLineEdit* b) {
        const QPoint pa = a->mapTo(&card, QPoint()), pb = b->mapTo(&card, QPoint());
        // Fields count as one row only if their y is exactly equal; then the left one, usually the
        // title, comes before its value.
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    QStringList out;
    for (QLineEdit* field : fields)
        out << (field->text().isEmpty()
                    ? QStringLiteral("<") + field->placeholderText() + QStringLiteral(">")
                    : field->text());
    return out;
}

int bottomOf(const QWidget& card)
{
    int bottom = 0;
    for (QLineEdit* field : card.findChildren<QLineEdit*>())
        bottom = std::max(bottom, field->mapTo(&card, QPoint(0, field->height())).y());
    return bottom;
}

TEST(MembershipCardsTest, ACompanyCardListsItsDepartmentsLastFirst)
{
    auto card = membership(0, QString(),
                           {{QStringLiteral("星海/研发"), QStringLiteral("工程师")},
                            {QStringLiteral("星海/市场"), QString()},
                            {QStringLiteral("星海/财务"), QStringLiteral("经理")}});
    card->member->officeTEL = QStringLiteral("0571-1");
    CompanyCell cell(QRect(0, 0, 600, 60));
    cell.showData(*card, 999, {1, 2});
    EXPECT_EQ(cell.orgNameLabel()->text(), QStringLiteral("星海"));
    // Finance was given last and comes first. The department without a duty still has its row,
    // with 未填写 as the value.
    EXPECT_EQ(texts(cell), (QStringList{"部        门:", "星海/财务", "职        位:", "经理",
                                        "部        门:", "星海/市场", "职        位:", "未填写",
                                        "部        门:", "星海/研发", "职        位:", "工程师",
                                        "员工姓名:", "刘老师", "电        话:", "0571-1",
                                        "邮        箱:", "未填写"}));
    // Each department takes 80, so three of them push the name row from 57 down to 297.
    EXPECT_EQ(cell.detailNoteLabel->mapTo(&cell, QPoint()).y(), 57 + 80 * 3);
    EXPECT_EQ(cell.memberID, QStringLiteral("m1"));
    EXPECT_EQ(cell.showEmail, QStringLiteral("未填写"));
    EXPECT_TRUE(cell.detailPhoneLabel->isReadOnly());
    // Refilled with none, the department rows go; the name row moves up to 57.
    cell.showData(*membership(0, QString(), {}), 0, {});
    EXPECT_EQ(cell.detailNoteLabel->mapTo(&cell, QPoint()).y(), 57);
    // Title and value each for name, phone and e-mail are what remains. More would mean that
    // department rows of the first fill were left behind.
    EXPECT_EQ(texts(cell).size(), 6);
}

TEST(MembershipCardsTest, SchoolCardsForTeachersAndParentsAndReuse)
{
    SchoolCell cell(QRect(0, 0, 600, 60));
    auto teacher = membership(6, QStringLiteral("老师"), {});
    // Stands for the user's own profile, where the phone can be typed in.
    teacher->isEdit = true;
    cell.showData(*teacher, 50);
    ASSERT_TRUE(cell.detailPhoneLabel);
    EXPECT_EQ(cell.detailPhoneLabel->mapTo(&cell, QPoint()).y(), 50);
    EXPECT_FALSE(cell.detailPhoneLabel->isReadOnly()) << "editable in the own profile";
    // While editing, a missing phone is only a placeholder, so typing does not start inside the
    // words 未填写. The read-only parent's card below has them as real text.
    EXPECT_TRUE(cell.detailPhoneLabel->text().isEmpty());
    EXPECT_EQ(cell.detailPhoneLabel->placeholderText(), QStringLiteral("未填写"));

    auto parent = membership(6, QStringLiteral("家长"),
                             {{QStringLiteral("星海/一年级一班"), QString()},
                              {QStringLiteral("二年级三班"), QString()}});
    // The word "(null)" arriving as text counts as no name, so the field stays empty and shows its
    // placeholder.
    parent->member->childrenName = QStringLiteral("(null)");
    cell.showData(*parent, 50);
    // The pointer is null after a refill with another identity, even though the same cell had the
    // field before. Code that uses it must check it each time.
    EXPECT_FALSE(cell.detailPhoneLabel) << "no teacher's phone on a parent's card";
    // The organisation's own name is cut from the front of the first path, the second has none to
    // cut, and both classes are joined in one field.
    EXPECT_EQ(texts(cell),
              (QStringList{"班        级:", "一年级一班、二年级三班", "孩        子:", "<未填写>",
                           "备     注    名:", "刘老师", "电        话:", "未填写"}));
    auto other = membership(6, QStringLiteral("学生"), {{QStringLiteral("x"), QString()}});
    cell.showData(*other, 50);
    EXPECT_TRUE(texts(cell).isEmpty()) << "only the header for other identities";
}

TEST(MembershipCardsTest, FamilyCardAndChoiceByKind)
{
    auto family = membership(2, QString(), {});
    family->member->childerenRelationship = QStringLiteral("父子");
    // The card is made without a parent, so the caller owns it and has to delete it.
    std::unique_ptr<MembershipCardBase> card(
        MembershipCardBase::cardForOrgType(2, QRect(0, 0, 600, 60)));
    ASSERT_TRUE(qobject_cast<FamilyCell*>(card.get()));
    card->fill(*family);
    EXPECT_EQ(texts(*card), (QStringList{"和孩子关系:", "父子", "备  注  名:", "刘老师",
                                         "电      话:", "未填写"}));
    // The temporary owner lives to the end of this expression, so the cast still looks at a live
    // card.
    EXPECT_TRUE(qobject_cast<CompanyCell*>(
        std::unique_ptr<MembershipCardBase>(MembershipCardBase::cardForOrgType(0, {})).get()));
    // Every type tried here besides 0 and 2 falls back to the school card, the unknown 99
    // included, and shares its reuse identifier.
    for (int type : {1, 3, 4, 5, 6, 99}) {
        std::unique_ptr<MembershipCardBase> school(MembershipCardBase::cardForOrgType(type, {}));
        EXPECT_TRUE(qobject_cast<SchoolCell*>(school.get())) << type;
        EXPECT_EQ(MembershipCardBase::identifierForOrgType(type), QStringLiteral("schoolCell"));
    }
}

TEST(MembershipCardsTest, EveryCardFitsTheHeightItAsksFor)
{
    QList<std::pair<QString, QString>> four;
    // Four departments make the cards grow well past their starting height of 60, which a height
    // that ignored the departments would not cover.
    for (int i = 0; i < 4; ++i)
        four.append({QStringLiteral("班%1").arg(i), QStringLiteral("班主任")});
    const MemberInfoUnionObjectPtr cases[] = {
        membership(0, QString(), four),
        membership(0, QString(), {}),
        membership(6, QStringLiteral("老师"), four),
        membership(6, QStringLiteral("家长"), four),
        membership(2, QString(), {}),
    };
    for (const MemberInfoUnionObjectPtr& c : cases) {
        std::unique_ptr<MembershipCardBase> card(
            MembershipCardBase::cardForOrgType(c->appOrg->type, QRect(0, 0, 600, 60)));
        card->fill(*c);
        // Computed from the data alone, without the drawn card, so the two can drift apart when
        // only one of them is changed. The checks below hold them together.
        const int height = MembershipCardBase::heightForCard(*c);
        EXPECT_LE(bottomOf(*card), height)
            << c->appOrg->type << " " << c->member->identityName.toStdString();
        // The upper bound: the height may exceed the lowest field by the bottom margin at most. If
        // the fields ended at 200 and the margin were 20, heights from 200 to 220 would pass.
        EXPECT_GE(bottomOf(*card) + MembershipCardBase::kBottomMargin, height);
        // The card takes the height it asked for before it is drawn, so the picture shows it as a
        // table row would.
        card->resize(600, height);
        // The name joins type and department count; the company card with four departments becomes
        // membership-card-0-4.png in the working directory.
        card->grab().save(QStringLiteral("membership-card-%1-%2.png")
                              .arg(c->appOrg->type)
                              .arg(c->departmentArray.size()));
    }
}

TEST(MembershipCardsTest, EveryTitleShowsWhole)
{
    const QList<std::pair<QString, QString>> two{{QStringLiteral("一年级一班"), QString()},
                                                 {QStringLiteral("二年级三班"), QString()}};
    const MemberInfoUnionObjectPtr cases[] = {
        membership(0, QString(), two),
        membership(6, QStringLiteral("老师"), two),
        membership(6, QStringLiteral("家长"), two),
        membership(2, QString(), {}),
    };
    for (const MemberInfoUnionObjectPtr& c : cases) {
        std::unique_ptr<MembershipCardBase> card(
            MembershipCardBase::cardForOrgType(c->appOrg->type, QRect(0, 0, 600, 60)));
        card->fill(*c);
        int titles = 0;
        for (QLineEdit* field : card->findChildren<QLineEdit*>()) {
            // Titles and values are both line edits, so the text colour is what tells them apart.
            // A title drawn in another colour would be skipped here.
            if (field->palette().color(QPalette::Text) != MembershipCardBase::titleColor())
                continue;
            ++titles;
            const double drawn = QFontMetricsF(field->font()).horizontalAdvance(field->text());
            // contentsRect() leaves out the frame but not the inner text margins, so these come
            // off too before the drawn width is compared.
            EXPECT_LE(drawn, field->contentsRect().width() - MembershipCardBase::kFieldTextMargins)
                << field->text().toStdString() << " on the card of kind " << c->appOrg->type;
        }
        // Without this a card whose titles all had another colour would pass, since nothing would
        // have been measured.
        EXPECT_GT(titles, 0) << c->appOrg->type;
    }
}

TEST(MembershipCardsTest, AReadOnlyOfficePhoneIsATelLinkAndAnEditedOneIsNot)
{
    struct Case
    {
        // An empty link means that the card must offer none.
        int type;
        const char* identity;
        bool edit;
        const char* phone;
        const char* link;
    };
    // Outer spaces are trimmed and inner special characters escaped: " 021-1234#8 " becomes
    // tel:021-1234%238. An empty phone, the word "(null)", a card being edited and a student's
    // card give no link.
    const Case cases[] = {
        {0, "", false, "0755-8888 6666", "tel:0755-8888%206666"},
        {0, "", false, "", ""},
        {0, "", false, "(null)", ""},
        {6, "老师", false, " 021-1234#8 ", "tel:021-1234%238"},
        {6, "老师", true, "021-1234", ""},
        {6, "家长", false, "13800000009", "tel:13800000009"},
        {6, "学生", false, "13800000009", ""},
        {2, "", false, "13800000009", "tel:13800000009"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.identity + " " + c.phone);
        // The identity holds Chinese characters in UTF-8; the links further down are plain ASCII,
        // for which Latin-1 is enough.
        auto card = membership(c.type, QString::fromUtf8(c.identity), {});
        card->member->officeTEL = QString::fromUtf8(c.phone);
        card->isEdit = c.edit;
        std::unique_ptr<MembershipCardBase> view(
            MembershipCardBase::cardForOrgType(c.type, QRect(0, 0, 600, 60)));
        view->fill(*card);
        EXPECT_EQ(view->officePhoneLink(), QString::fromLatin1(c.link));
        // Refilled without a phone, a reused card keeps no link of the last one.
        card->member->officeTEL.clear();
        view->fill(*card);
        EXPECT_TRUE(view->officePhoneLink().isEmpty());
    }
}

TEST(MembershipCardsTest, ARowIsAsHighAsTheMeasureOrTheCardAndNoneForAnUnknownIdentity)
{
    QList<std::pair<QString, QString>> four;
    for (int i = 0; i < 4; ++i)
        four.append({QStringLiteral("班%1").arg(i), QStringLiteral("班主任")});
    // The measure gives a teacher of four classes less than his card draws: the card wins.
    QWidget table;
    auto teacher = membership(6, QStringLiteral("老师"), four);
    // The table becomes the parent and deletes the row with itself, so unlike the cards above this
    // one must not go into a unique_ptr.
    MembershipCardBase* row = MembershipCardBase::cardForRow(*teacher, 436, &table);
    EXPECT_EQ(row->height(), MembershipCardBase::heightForCard(*teacher));
    EXPECT_GE(row->height(), bottomOf(*row));
    // The table is never shown, so isVisible() would be false for any row. This asks whether the
    // row would appear if the table were.
    EXPECT_TRUE(row->isVisibleTo(&table));
    // A company row holds its card too.
    auto company = membership(0, QString(), {{QStringLiteral("星海/研发"), QString()}});
    MembershipCardBase* companyRow = MembershipCardBase::cardForRow(*company, 436, &table);
    EXPECT_GE(companyRow->height(), bottomOf(*companyRow));
    EXPECT_TRUE(qobject_cast<CompanyCell*>(companyRow));
    // A school member who is neither teacher nor parent has no row.
    auto student = membership(6, QStringLiteral("学生"), {});
    MembershipCardBase* none = MembershipCardBase::cardForRow(*student, 436, &table);
    // No height and hidden as well: the caller still gets a row object, not null, so it can treat
    // all members alike.
    EXPECT_EQ(none->height(), 0);
    EXPECT_FALSE(none->isVisibleTo(&table));
}

} // namespace
