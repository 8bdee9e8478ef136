#pragma once

#include <functional>

class QObject;

// Blocks run later on behalf of an object. The delay runs on the receiver's thread; a receiver that
// is destroyed first drops its pending blocks.
namespace NSObjectExtension {

void performBlock(QObject* receiver, std::function<void()> block, double delaySeconds);
void performBlock(QObject* receiver, std::function<void()> block);
void performBlockOnBackground(QObject* receiver, std::function<void()> block);
void fireBlockAfterDelay(const std::function<void()>& block);
// Cancels the receiver's delayed blocks that have not run yet.
void unperformAll(QObject* receiver);

} // namespace NSObjectExtension
