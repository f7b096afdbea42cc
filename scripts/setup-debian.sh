#!/usr/bin/env bash
# Installs the Debian packages the register needs to build, run and test, when any is missing.
set -euo pipefail
packages=(
  build-essential cmake
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6printsupport6 libqt6test6
  libsqlite3-dev sqlite3 libuchardet-dev libphonenumber-dev pkgconf
  libpq-dev libqt6sql6-psql postgresql postgresql-common
  qt6-translations-l10n
  dbus-daemon dbus-bin
  fonts-liberation fonts-dejavu-core
  poppler-utils util-linux
  librsvg2-bin dpkg-dev lintian desktop-file-utils appstream
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
