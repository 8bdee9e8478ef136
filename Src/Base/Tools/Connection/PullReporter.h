#pragma once
#include <QString>
#include <functional>

// One step of the post-login pull reports exactly one text and is then done; an empty function
// means nobody waits for the step.
using PullReporter = std::function<void(const QString& value)>;
