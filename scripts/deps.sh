#!/bin/sh
# Installs what the build and the tests need on Debian (as root), or says what to install.
PKGS="g++ g++-multilib cmake make python3 googletest dosfstools mtools python3-msgpack python3-numpy python3-scipy"
# tshark decodes the USB/IP captures; picocom opens the console pseudo-terminal.
PKGS="$PKGS tshark picocom"
# The Cortex-M4F images and the emulated board (never the Linux ARM cross compiler: it
# removes g++-multilib).
PKGS="$PKGS gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib qemu-system-arm"
# Protocol decoders that check the bus waveforms of the simulated board.
PKGS="$PKGS sigrok-cli"
missing=""
for p in $PKGS; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "Installing:$missing"
  # tshark asks whether non-root users may capture; answer no without asking.
  echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null || exit 1
else
  echo "Missing packages. Run: sudo apt-get install$missing" >&2
  exit 1
fi
