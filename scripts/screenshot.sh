#!/usr/bin/env bash
# Builds the screenshot tool and takes, under Xvfb, the picture of the main
# window after opening an example database, saving it and previewing a table
# (docs/screenshot-main.png), the same in a dark palette
# (docs/screenshot-dark.png), and the file selection while it searches a
# large file for the database header (docs/screenshot-searching.png).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/screenshot}
cmake -S . -B "$build" -G Ninja -DKORVEL_BUILD_BENCH=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target korvel-lumquist-screenshot -j "${JOBS:-2}"
mkdir -p docs
tool="$build/app/korvel-lumquist-screenshot"
xvfb-run -a -s "-screen 0 1280x800x24" "$tool" docs/screenshot-main.png
xvfb-run -a -s "-screen 0 1280x800x24" "$tool" --dark docs/screenshot-dark.png
xvfb-run -a -s "-screen 0 1280x800x24" "$tool" --searching docs/screenshot-searching.png
