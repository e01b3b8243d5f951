#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the client needs to build and run; with --tests also what the test suite,
# the fuzz targets and the benchmarks need. Debian 12, as root (or through sudo).
set -euo pipefail

packages=(build-essential cmake ninja-build ccache pkg-config
          qt6-base-dev libgl-dev libssl-dev openssl libgmime-3.0-dev libzip-dev
          python3)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(libgtest-dev googletest libbenchmark-dev clang clang-format libclang-rt-14-dev
             dovecot-imapd dovecot-pop3d dovecot-lmtpd postfix isync)
else
  # Mail in Chinese, Japanese and Korean needs a font that has those scripts.
  packages+=(fonts-wqy-zenhei)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  # Package installs must not start services on this machine.
  if [[ ! -e /usr/sbin/policy-rc.d ]]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee /usr/sbin/policy-rc.d >/dev/null
    "${sudo_cmd[@]}" chmod +x /usr/sbin/policy-rc.d
  fi
  export DEBIAN_FRONTEND=noninteractive
  # Postfix asks how to configure itself: the tests bring their own configuration.
  printf '%s\n' "postfix postfix/main_mailer_type select No configuration" \
                 "postfix postfix/mailname string localhost" | "${sudo_cmd[@]}" debconf-set-selections
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
