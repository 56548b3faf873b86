#!/usr/bin/env bash
# Installs every Debian package the build, the application and the tests need.
# Safe to run again: only missing packages are installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-declarative-dev qt6-declarative-private-dev libqt6svg6
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-window
  qml6-module-qtquick-templates qml6-module-qtqml-workerscript qml6-module-qtquick-dialogs
  qml6-module-qt-labs-folderlistmodel qt6-qpa-plugins adwaita-icon-theme
  qt6-declarative-dev-tools qml6-module-qtqml qml6-module-qtqml-models
  xvfb xauth x11-utils xdotool imagemagick
  libsqlite3-dev libssl-dev libcurl4-openssl-dev libsecret-1-dev libplist-dev libblkid-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev
  adb mksh toybox ffmpeg python3 curl
  dbus dbus-x11 gnome-keyring libsecret-tools
  at-spi2-core python3-pyatspi
  tzdata
  # real file systems for the tests of where a copy lies: loop-mounted disks and FUSE views
  fuse3 bindfs mergerfs exfat-fuse exfatprogs ntfs-3g dosfstools e2fsprogs util-linux
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
