#pragma once

#include <QtCore/QString>
#include <memory>
#include <variant>

class NBUserBase;

// One row of the search results: a record, or the caption of a "more" row.
using SearchItem = std::variant<std::shared_ptr<NBUserBase>, QString>;
