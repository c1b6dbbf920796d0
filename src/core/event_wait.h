#pragma once

#include <chrono>

// Lets the window handle its pending events for the given time, returning at
// once when the application is shutting down.
void ProcessEventsFor(std::chrono::milliseconds duration);
