#!/usr/bin/env bash
# The installed window and the desktop: without a display it says so in one line and exits with
# 1; on an X server of its own (Xvfb) its windows' WM_CLASS is the desktop id (both parts), and
# its icon (_NET_WM_ICON) is the installed theme icon, in the theme's sizes (the copy built into
# the program has only one). It is given a folder on its command line, as "Open with" does.
# window_check.sh ROOT APP_ID   (ROOT: an install with the prefix /usr under it)
set -euo pipefail
root=$1 app_id=$2
program=$root/usr/bin/halvorine
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "window_check: $*" >&2; exit 1; }

# Without a display: one plain line, status 1, whatever the arguments, no display or a dead one.
for display in "" ":65000"; do
  [[ -n $display && -e /tmp/.X11-unix/X${display#:} ]] && continue
  rc=0
  out=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" HOME="$work" "$program" --bogus 2>&1) || rc=$?
  [[ $rc == 1 ]] || fail "without a display (DISPLAY=$display) the status is $rc, not 1: $out"
  [[ $(printf '%s\n' "$out" | wc -l) == 1 && $out == "halvorine: cannot open a display"* ]] ||
    fail "without a display (DISPLAY=$display) it must say so in one line: $out"
done

# An X server of its own, on a free display number that it tells when it is ready.
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 300); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(tr -d '\n' <"$work/display")

mkdir -p "$work/home" "$work/documents" "$work/share/icons/hicolor"
# The icon theme's description only: the icons of a copy of the program installed on this
# machine, and their cache, would stand in for those of the installation under test.
cp /usr/share/icons/hicolor/index.theme "$work/share/icons/hicolor/"
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="$root/usr/share:$work/share" \
    "$program" "$work/documents" >"$work/program.log" 2>&1 &
pids+=($!)
program_pid=$!

# The program's mapped top-level window.
window=""
for _ in $(seq 600); do
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended: $(cat "$work/program.log")"
  for w in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {print $1}'); do
    if xwininfo -id "$w" 2>/dev/null | grep -q "Map State: IsViewable" &&
       xprop -id "$w" WM_CLASS 2>/dev/null | grep -q '='; then
      window=$w
      break 2
    fi
  done
  sleep 0.1
done
[[ -n $window ]] || fail "no window was mapped: $(cat "$work/program.log")"

class=$(xprop -id "$window" WM_CLASS)
[[ $class == "WM_CLASS(STRING) = \"$app_id\", \"$app_id\"" ]] || fail "WM_CLASS is not the desktop id: $class"

# _NET_WM_ICON: xprop draws each size ("Icon (16 x 16):"), or lists width, height and the
# width*height pixels of each.
icon=$(xprop -id "$window" -notype _NET_WM_ICON)
if [[ $icon == *"Icon ("* ]]; then
  sizes=$(grep -o 'Icon ([0-9]* x [0-9]*)' <<<"$icon" | tr -dc '0-9x\n' | sort -n | tr '\n' ' ')
else
  sizes=$(tr -d ' \n' <<<"$icon" | sed 's/^[^=]*=//' | tr ',' '\n' |
          awk 'BEGIN { next_at = 1 } NR == next_at { w = $1; next }
               NR == next_at + 1 { print w "x" $1; next_at = NR + w * $1 + 1 }' | sort -n | tr '\n' ' ')
fi
# Qt hands the server the theme's sizes up to 64 pixels; the program's own copy has only 64.
for size in 32x32 48x48 64x64; do
  [[ " $sizes " == *" $size "* ]] || fail "the window's icon is not the theme icon (its sizes: $sizes)"
done
echo "window $window: $class; icon sizes $sizes"
