#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the desktop entry and icon for the client built in build/ (as root: for all
# users; otherwise for the current user).
set -euo pipefail
cd "$(dirname "$0")/.."
exe="$(realpath build/src/quillpost)"
if [[ $(id -u) -eq 0 ]]; then
  apps=/usr/local/share/applications
  icons=/usr/local/share/icons/hicolor/scalable/apps
else
  apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
  icons="${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor/scalable/apps"
fi
mkdir -p "$apps" "$icons"
sed "s|@EXEC@|$exe|" src/resources/desktop/vextral-quillpost.desktop.in > "$apps/vextral-quillpost.desktop"
cp src/resources/desktop/vextral-quillpost.svg "$icons/vextral-quillpost.svg"
