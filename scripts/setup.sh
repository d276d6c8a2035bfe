#!/usr/bin/env bash
# Installs what the project needs (only what is missing) and builds it into build/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
packages=(build-essential cmake ninja-build qt6-base-dev libgl-dev
          libreoffice-writer libreoffice-dev libreoffice-dev-common
          libreoffice-calc libreoffice-impress   # read back spreadsheets and presentations in tests
          python3-docx   # another reader of Office Open XML, for cross-checks (ExifTool below too)
          libzip-dev pkg-config
          zlib1g-dev   # the package engine's splice writer deflates the parts it writes anew
          time   # GNU time: peak memory in bench/bench_cli.sh
          libgsf-1-dev   # reads Word, Excel and PowerPoint 97-2003 compound files (a second reader of each change)
          python3-olefile   # another reader of compound files' properties, for cross-checks
          xvfb xauth zip unzip libxcb1-dev
          parallel  # runs shards of halvorine-batch side by side in the tests
          # The cluster test's one-node Slurm, its Job's YAML, and ExifTool's CSV read back.
          slurm-wlm munge python3-yaml libimage-exiftool-perl
          fonts-liberation2   # Arial's metrics, which the windows' layout is made for
          # The install's pieces: manual pages, icons, and the Debian package and its checks.
          scdoc librsvg2-bin man-db bash-completion desktop-file-utils appstream
          dpkg-dev file lintian devscripts  # devscripts: hardening-check
          strace   # counts the system calls a test is about
          bindfs   # a FUSE file system, for runs and stores that share a folder without O_TMPFILE or RENAME_NOREPLACE
          x11-utils)  # xprop, xwininfo: the installed window's identity on Xvfb
# Looking at the real windows under Xvfb (a window manager, real pointer events, screenshots)
# needs a few more tools; HV_DESKTOP_TOOLS=1 installs them as well.
if [[ "${HV_DESKTOP_TOOLS:-0}" == 1 ]]; then
  packages+=(openbox xdotool imagemagick)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# libreoffice-writer-nogui serves as well as libreoffice-writer where it is installed.
if [[ " ${missing[*]} " == *" libreoffice-writer "* ]] &&
   dpkg-query -W -f='${Status}' libreoffice-writer-nogui 2>/dev/null | grep -q "install ok installed"; then
  missing=("${missing[@]/libreoffice-writer}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j"$(nproc)"
