#pragma once

// What each thread of the program does once before its own work: the program sets it at start
// (the crash report's signal stack), and the threads the program starts call enter() when they
// begin and before each task they take from a pool.
namespace ThreadSetup {

using Hook = void (*)();

// Set once, before the first window; later calls replace it.
void setHook(Hook hook);
// Runs the hook once on the calling thread; nothing without a hook.
void enter();

} // namespace ThreadSetup
