#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the client needs to build and run; with --tests also what the test suite,
# the fuzz targets and the benchmarks need. Debian 12, as root (or through sudo).
# Changes nothing on the system but the packages it installs.
set -euo pipefail

packages=(build-essential cmake ninja-build ccache pkg-config
          qt6-base-dev libgl-dev libssl-dev openssl libgmime-3.0-dev libzip-dev
          python3)
# The mail servers the tests start on their own ports, with their own configuration.
servers=()
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(libgtest-dev googletest libbenchmark-dev clang clang-format libclang-rt-14-dev isync mpop msmtp
            dnsmasq-base bogofilter notmuch poppler-utils)
  servers=(dovecot-imapd dovecot-pop3d dovecot-lmtpd postfix)
else
  # Mail in Chinese, Japanese and Korean needs a font that has those scripts.
  packages+=(fonts-wqy-zenhei)
fi

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
updated=0

missingOf() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

install() {
  if ((!updated)); then
    "${sudo_cmd[@]}" apt-get update -qq
    updated=1
  fi
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$@"
}

mapfile -t missing < <(missingOf "${packages[@]}")
((${#missing[@]} == 0)) || install "${missing[@]}"

((${#servers[@]})) || exit 0
mapfile -t missing < <(missingOf "${servers[@]}")
((${#missing[@]})) || exit 0

# The test servers must not start as system services while they install: a policy that
# refuses every start is put in place for that install only, unless the system has one.
policy=/usr/sbin/policy-rc.d
if [[ ! -e "$policy" ]]; then
  trap '"${sudo_cmd[@]}" rm -f "$policy"' EXIT
  printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
  "${sudo_cmd[@]}" chmod +x "$policy"
fi
# Postfix asks how to configure itself: the tests bring their own configuration.
printf '%s\n' "postfix postfix/main_mailer_type select No configuration" \
               "postfix postfix/mailname string localhost" | "${sudo_cmd[@]}" debconf-set-selections
install "${missing[@]}"
