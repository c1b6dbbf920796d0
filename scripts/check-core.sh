#!/bin/sh
# Builds the window-free core and its tests alone (no Qt Widgets, no Qt Gui),
# runs them, and checks that the layers point only down.
# Usage: scripts/check-core.sh [build folder]   (default: build-core)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-core}
status=0

# Only the window may know the window: nothing below src/app includes it.
if grep -rn '#include "app/' src/platform src/joblist src/convert; then
    echo "check-core: a lower layer includes src/app" >&2
    status=1
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELVORIN_WERROR=ON -DPELVORIN_GUI=OFF
cmake --build "$build" -j"$(nproc)"
for program in "$build"/tests/test_* "$build"/src/pelvorin; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    if ldd "$program" | grep -E 'libQt6(Gui|Widgets)'; then
        echo "check-core: $program links the GUI" >&2
        status=1
    fi
done
# No display, and no offscreen platform either: the core must not need one.
(cd "$build" && env -u DISPLAY -u QT_QPA_PLATFORM ctest --output-on-failure -j2) || status=1
exit $status
