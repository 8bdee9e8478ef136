// ctest-label: ui
#include "Contact/Organization/View/OrganizationTable.h"
#include "Frame/Controller/SetGroupFixture.h"

#include "Base/Tools/RADataObject.h"
#include "Base/Views/AppImageView.h"
#include "Contact/Organization/View/OrganizationCheckCell.h"
#include "Frame/Controller/SetGroupChoiceTable.h"
#include "Frame/View/ContactsCell.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QPushButton>

namespace {

// The check-box tree in picking mode serving a chosen list, over the fixture's organisations:
// 星海 (研发 {李娜, 王强}, 产品 {王强, 赵敏}, and the user at its root) and 张家 {陈晨}.
class OrganizationTableTest : public SetGroupFixture
{
protected:
    void SetUp() override
    {
        // The base comes first: its people and organisations must exist before the tree loads them
        // below.
        SetGroupFixture::SetUp();
        host = std::make_unique<QWidget>();
        host->resize(500, 500);
        // The host owns the tree and the chosen list, so the raw pointers are good only until host
        // is reset.
        tree = new OrganizationTable(host.get());
        tree->setGeometry(0, 0, 250, 500);
        chosen = new SetGroupChoiceTable(host.get());
        chosen->setGeometry(250, 0, 250, 500);
        // Picking mode and delegate are set before the load, so the rows are built for picking and
        // no click can come before the list that receives it.
        tree->isSetGroup = true;
        tree->tableDelegate = chosen;
        tree->reloadDataSource();
        host->show();
        for (const auto& root : tree->data())
            tree->expandItem(OutlineItem::of(root), true);
        QCoreApplication::processEvents();
        // The observer writes to this fixture, so its token is kept and given back in TearDown.
        again = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("AgainChoiceContacts"), [this](const Notification&) { ++reopened; });
    }
    void TearDown() override
    {
        // Undone in reverse: first the observer, then the widgets, then the data of the base that
        // the widgets were built from.
        NotificationCenter::defaultCenter().removeObserver(again);
        host.reset();
        SetGroupFixture::TearDown();
    }

    std::shared_ptr<RADataObject> root(const QString& name) const
    {
        for (const auto& item : tree->data())
            if (item->name == name)
                return item;
        // Null for an unknown name; the tests assert the result before they go on.
        return nullptr;
    }
    static std::shared_ptr<RADataObject> child(const std::shared_ptr<RADataObject>& item,
                                               const QString& name)
    {
        // Looks at direct children only, so a member is reached through his department. The item
        // itself must not be null.
        for (const auto& c : item->children)
            if (c->name == name)
                return c;
        return nullptr;
    }
    // The marks of a department's children and its own, as "name:1" or "name:0".
    static QString marks(const std::shared_ptr<RADataObject>& item)
    {
        // Children are written in tree order, so a department with one of two members picked reads
        // 研发:0 [李娜:0 王强:1].
        QStringList out;
        for (const auto& c : item->children)
            out << c->name + (c->isChecked ? QStringLiteral(":1") : QStringLiteral(":0"));
        return item->name + (item->isChecked ? QStringLiteral(":1 [") : QStringLiteral(":0 [")) +
               out.join(QLatin1Char(' ')) + QLatin1Char(']');
    }
    // A real click on the row of an item.
    void click(const std::shared_ptr<RADataObject>& item)
    {
        const int row = tree->rowForItem(OutlineItem::of(item));
        // An item inside a closed department has no row. The failed assertion leaves only this
        // helper, so the calling test runs on with the failure recorded.
        ASSERT_GE(row, 0) << item->name.toStdString();
        // Has to precede the next step, which subtracts the scroll offset that this call may
        // change.
        tree->scrollRowToVisible(row);
        const QPointF at = tree->rectOfRow(row).translated(0, -int(tree->scrollOffset())).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, tree->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, tree->viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(tree->viewport(), &release);
        // Runs whatever the click has queued, so callers see the finished state.
        QCoreApplication::processEvents();
    }
    bool checkImageShown(const std::shared_ptr<RADataObject>& item)
    {
        const int row = tree->rowForItem(OutlineItem::of(item));
        tree->scrollRowToVisible(row);
        auto* cell = qobject_cast<OrganizationCheckCell*>(tree->viewAtRow(row));
        // A row without a cell counts as not shown. isHidden() asks about the image's own state
        // and not whether its window is visible.
        return cell && cell->selectedImageView && !cell->selectedImageView->isHidden();
    }
    // Keeps the order of the chosen list, so comparing with it also checks that later picks are
    // added at the end.
    QStringList chosenAccounts() const
    {
        QStringList out;
        for (const auto& user : chosen->listData)
            out << user->account;
        return out;
    }

    std::unique_ptr<QWidget> host;
    OrganizationTable* tree = nullptr;
    SetGroupChoiceTable* chosen = nullptr;
    quint64 again = 0;
    int reopened = 0;
};

TEST_F(OrganizationTableTest, DepartmentMarksFollowTheirMembersAndAMemberInTwoDepartmentsIsOnePick)
{
    const auto org = root(QStringLiteral("星海"));
    ASSERT_TRUE(org);
    const auto dev = child(org, QStringLiteral("研发"));
    const auto pm = child(org, QStringLiteral("产品"));
    ASSERT_TRUE(dev && pm);
    for (const auto& item : org->children)
        EXPECT_NE(item->name, QStringLiteral("张伟")) << "the user does not list himself";
    EXPECT_EQ(marks(org), QStringLiteral("星海:0 [研发:0 产品:0]"));

    // 王强 sits in both departments: one click checks both of his rows.
    click(child(dev, QStringLiteral("王强")));
    EXPECT_EQ(marks(dev), QStringLiteral("研发:0 [李娜:0 王强:1]"));
    EXPECT_EQ(marks(pm), QStringLiteral("产品:0 [王强:1 赵敏:0]"));
    // Two rows got checked, yet he is listed once.
    EXPECT_EQ(chosenAccounts(), QStringList{qiang->account});

    click(child(dev, QStringLiteral("李娜")));
    // 李娜 and 王强 are all of 研发, so it gets its mark. 产品 still lacks 赵敏, which keeps it and the
    // organisation above unmarked.
    EXPECT_EQ(marks(org), QStringLiteral("星海:0 [研发:1 产品:0]")) << "every member of 研发";
    click(child(pm, QStringLiteral("赵敏")));
    EXPECT_EQ(marks(org), QStringLiteral("星海:1 [研发:1 产品:1]"));
    EXPECT_EQ(chosenAccounts(), (QStringList{qiang->account, lina->account, min->account}));

    // Unchecking one member unchecks every department above him.
    click(child(pm, QStringLiteral("王强")));
    // 王强 belongs to both departments, so a single uncheck takes the mark from both and from the
    // root, while 李娜 and 赵敏 stay picked.
    EXPECT_EQ(marks(org), QStringLiteral("星海:0 [研发:0 产品:0]"));
    EXPECT_EQ(marks(dev), QStringLiteral("研发:0 [李娜:1 王强:0]"));
    EXPECT_EQ(chosenAccounts(), (QStringList{lina->account, min->account}));

    // A department row only opens and closes.
    const bool open = tree->isItemExpanded(OutlineItem::of(pm));
    click(pm);
    // Compared with the state before the click, so the check holds whether the department was open
    // or closed.
    EXPECT_NE(tree->isItemExpanded(OutlineItem::of(pm)), open);
    EXPECT_EQ(chosenAccounts(), (QStringList{lina->account, min->account}));
}

TEST_F(OrganizationTableTest, OneOrganisationIsPickedFromUntilAnUncheckEmptiesTheChoice)
{
    const auto org = root(QStringLiteral("星海"));
    const auto family = root(QStringLiteral("张家"));
    ASSERT_TRUE(org && family);
    const auto chenItem = child(family, QStringLiteral("陈晨"));
    const auto linaItem = child(child(org, QStringLiteral("研发")), QStringLiteral("李娜"));
    ASSERT_TRUE(chenItem && linaItem);
    // Nothing is picked yet, so both organisations offer their check boxes.
    EXPECT_TRUE(checkImageShown(chenItem));

    click(linaItem);
    EXPECT_TRUE(tree->isChange());
    // The first pick makes its organisation the only one that can be picked from.
    EXPECT_EQ(tree->treeRoot(), org);
    EXPECT_FALSE(checkImageShown(chenItem)) << "the other organisation is locked";
    // A click on a locked row must change neither the mark nor the chosen list.
    click(chenItem);
    EXPECT_FALSE(chenItem->isChecked);
    EXPECT_EQ(chosenAccounts(), QStringList{lina->account});

    // Emptying the choice with the chosen list's remove button keeps the lock.
    chosen->didClickBtnRemove(chosen->listData.first());
    EXPECT_FALSE(linaItem->isChecked) << "the remove button unchecks his rows";
    // Makes the choice empty for certain, whatever the call above left in the list. The lock
    // staying on shows that it does not simply follow from an empty list.
    chosen->listData.clear();
    EXPECT_TRUE(tree->isChange());
    EXPECT_FALSE(checkImageShown(chenItem));

    // An uncheck in the tree that empties the choice opens the other organisations again.
    click(linaItem);
    // The click before this one checks her again; this one unchecks her and empties the choice
    // from within the tree.
    click(linaItem);
    EXPECT_TRUE(chosen->listData.isEmpty());
    // Counted since SetUp, so exactly one also proves that the remove button sent no notification.
    EXPECT_EQ(reopened, 1);
    EXPECT_FALSE(tree->isChange());
    EXPECT_TRUE(checkImageShown(chenItem));
    click(chenItem);
    EXPECT_TRUE(chenItem->isChecked);
    // The lock moves to the organisation of the new first pick.
    EXPECT_EQ(tree->treeRoot(), family);
    EXPECT_EQ(chosenAccounts(), QStringList{chen->account});
}

TEST_F(OrganizationTableTest, APickInsideALongDepartmentKeepsTheViewWhereItIs)
{
    // 产品 grows past the height of the tree; its members appear when the tree is rebuilt.
    for (int i = 0; i < 60; ++i)
        addMember(QStringLiteral("o1"),
                  person(QStringLiteral("2%1").arg(i, 5, 10, QLatin1Char('0')),
                         QStringLiteral("成员%1").arg(i)),
                  QStringLiteral("pm"));
    // Set by the callback, which may come later. The rebuild has to wait for it, or it would use
    // the department data from before the new members.
    bool built = false;
    NBCacheManager::sharedInstance().cacheDeptTreeDataBlock([&] { built = true; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return built; }));
    tree->reformData();
    // The tree is opened again after the rebuild, and the department and member are looked up only
    // now, so that they are items of the current tree.
    for (const auto& item : tree->data())
        tree->expandItem(OutlineItem::of(item), true);
    const auto pm = child(root(QStringLiteral("星海")), QStringLiteral("产品"));
    ASSERT_TRUE(pm);
    // The 60 new members and the two from the fixture.
    ASSERT_EQ(pm->children.size(), 62);
    const auto member = child(pm, QStringLiteral("成员30"));
    ASSERT_TRUE(member);
    const int rows = tree->numberOfRows();
    const int row = tree->rowForItem(OutlineItem::of(member));
    // Puts the row 100 below the top of the view, fully in sight, so the scrolling inside click()
    // has no reason to move anything.
    tree->scrollToOffset(tree->rectOfRow(row).top() - 100);
    // Read back instead of computed, since a scroll can stop short at the end of the content.
    const qint64 offset = tree->scrollOffset();
    ASSERT_GT(offset, 0);
    // The spot in the viewport that will be clicked, kept so that the row under it can be asked
    // for afterwards.
    const QPoint at = tree->rectOfRow(row).translated(0, -int(offset)).center();

    click(member);
    EXPECT_TRUE(member->isChecked);
    EXPECT_EQ(chosenAccounts(), QStringList{member->user->account});
    EXPECT_EQ(tree->numberOfRows(), rows);
    EXPECT_EQ(tree->scrollOffset(), offset) << "the tree does not jump away from the click";
    // The offset alone would not notice rows inserted or resized above; the same row under the
    // same point rules that out.
    EXPECT_EQ(tree->rowAtPoint(at), row);
    auto* cell = qobject_cast<OrganizationCheckCell*>(tree->viewAtRow(row));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->checkImageName(), QStringLiteral("勾（选中）")) << "the row shows the pick";
    click(member);
    EXPECT_FALSE(member->isChecked);
    EXPECT_EQ(tree->scrollOffset(), offset);
    // Fetched again because the click may have given the row another cell widget, which would
    // leave the earlier pointer stale.
    cell = qobject_cast<OrganizationCheckCell*>(tree->viewAtRow(row));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->checkImageName(), QStringLiteral("勾（为空）"));
}

} // namespace
