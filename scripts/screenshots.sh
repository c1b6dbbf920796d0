#!/bin/sh
# Draws the README's pictures from the real window, offscreen, with the real
# converter: the window, its output choices, and the list after a run in which
# one file failed; the window once more at 200% display scaling.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target pelvorin_window_screenshots
target=docs/screenshots
mkdir -p "$target" build/screenshots-200
QT_QPA_PLATFORM=offscreen build/tests/pelvorin_window_screenshots "$target"
QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 build/tests/pelvorin_window_screenshots build/screenshots-200
cp build/screenshots-200/window.png "$target/window-200-percent.png"
