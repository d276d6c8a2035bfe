#!/usr/bin/env bash
# Sets everything up and runs every test. Tests that show windows use Qt's offscreen platform;
# office tests start their own headless LibreOffice.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
cd "$here/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure "$@"
