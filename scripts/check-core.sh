#!/bin/sh
# Builds the window-free core and its tests alone (no Qt Widgets, no Qt Gui),
# runs them, and checks that the layers point only down.
# Usage: scripts/check-core.sh [build folder]   (default: build-core)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-core}
status=0

# Includes point only down: the core knows neither the window nor the command
# line, nor any Qt module above Qt Core; the command line does not know the window.
if grep -rnE '#include [<"](gui/|cli/|Qt(Gui|Widgets)|Q(Application|Widget|Cursor|Icon|Pixmap|Image|Color|Font|Screen|Painter)\b)' src/core; then
    echo "check-core: src/core includes something above it" >&2
    status=1
fi
if grep -rn '#include "gui/' src/cli; then
    echo "check-core: src/cli includes the window" >&2
    status=1
fi

# Inside the core, each folder includes only from itself and the folders below
# it; the order is the one src/core/CMakeLists.txt lists them in.
core_layers="base platform files report settings joblist convert"
below=""
for folder in $core_layers; do
    allowed="$below $folder"
    for file in src/core/"$folder"/*; do
        for included in $(sed -n 's|^#include "core/\([a-z_]*\)/.*|\1|p' "$file"); do
            case " $allowed " in
                *" $included "*) ;;
                *) echo "check-core: $file includes core/$included, which is not below $folder" >&2
                   status=1 ;;
            esac
        done
    done
    below="$allowed"
done
if grep -rn '#include "core/[a-z_]*\.h"' src tests bench tools; then
    echo "check-core: a core header is named without its folder" >&2
    status=1
fi

[ "${CHECK_CORE_LAYERS_ONLY:-}" = 1 ] && exit $status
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
