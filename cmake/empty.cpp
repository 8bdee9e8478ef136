// Placeholder translation unit for a library whose folders hold no sources yet.
namespace {
[[maybe_unused]] constexpr int kEmpty = 0;
}
