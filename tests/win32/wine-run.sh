#!/usr/bin/env bash
# Runs one Windows test program under Wine, in the build's private prefix, on the X
# server the test stage started (DISPLAY); build.sh windows prepares both.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix of the build}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
