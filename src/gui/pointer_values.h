#pragma once

namespace pelvorin {

// The window's pointer values. The hourglass doubles as the busy signal: while
// it shows, the job list refuses removals and the hover rule leaves it alone.
namespace PointerValue {
inline constexpr int Default = 0;
inline constexpr int Arrow = 1;
inline constexpr int Hourglass = 11;
inline constexpr int Hand = 99;
} // namespace PointerValue

} // namespace pelvorin
