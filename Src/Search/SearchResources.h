#pragma once

// The search's pictures (the field's backgrounds, the person placeholder).
namespace SearchResources {

// Registers them once; later calls do nothing.
void init();

} // namespace SearchResources
