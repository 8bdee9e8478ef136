#pragma once

#include <QtCore/QList>
#include <memory>
#include <variant>

class AppGroup;
class AppPhoneUser;
class ChineseString;
class ListNode;

// One row of a two-level list: a section row, a sort record (a friend or a phone-book contact),
// the empty-phone-book row (a contact standing alone) or a group.
using ListRow = std::variant<std::shared_ptr<ListNode>, std::shared_ptr<ChineseString>,
                             std::shared_ptr<AppPhoneUser>, std::shared_ptr<AppGroup>>;
// The rows in display order. Owner and list share one array: opening and closing sections
// change the owner's rows.
using ListRows = std::shared_ptr<QList<ListRow>>;
