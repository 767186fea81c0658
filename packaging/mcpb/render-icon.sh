#!/usr/bin/env bash
# Renders icon.svg to icon.png (512x512, transparent corners) with Debian's
# Chromium. Run after changing the SVG; the PNG is committed, so building
# the bundle needs no browser.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
browser="$(command -v chromium || command -v chromium-browser)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf '<!doctype html><style>html,body{margin:0;background:transparent}</style><img src="file://%s/icon.svg" width="512" height="512">' \
  "$here" >"$work/page.html"
"$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1 \
  --default-background-color=00000000 --window-size=512,512 \
  --user-data-dir="$work/profile" --screenshot="$here/icon.png" "file://$work/page.html" 2>/dev/null
file "$here/icon.png"
