#pragma once

#include <chrono>

namespace pelvorin {

// Lets the window handle its pending events for the given time, returning at
// once when the application is shutting down.
void ProcessEventsFor(std::chrono::milliseconds duration);

} // namespace pelvorin
