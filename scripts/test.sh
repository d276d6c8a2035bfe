#!/usr/bin/env bash
# Sets everything up and runs every test. Tests that show windows use Qt's offscreen platform;
# office tests start their own headless LibreOffice.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
cd "$here/build"
# Side by side: the office tests mostly wait on LibreOffice, and each test program has a home of
# its own; two office tests at most at once (tests/resources.json). Arguments go to ctest after
# ours (-j1 runs one after the other).
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(( $(nproc) + 1 ))" \
  --resource-spec-file "$here/tests/resources.json" "$@"
