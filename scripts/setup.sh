#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Idempotent. As root it runs apt-get itself; otherwise it prints the command and stops.
# The ARM builds of liblzma and libfdt are downloaded from Debian's armel packages and
# unpacked under third_party/armel (they are not installed: they clash with the host's).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
packages=(
  build-essential cmake ninja-build pkg-config
  g++-arm-linux-gnueabi binutils-arm-linux-gnueabi
  clang libclang-rt-14-dev
  libgtest-dev googletest
  xz-utils liblzma-dev libfdt-dev device-tree-compiler
  qemu-system-arm qemu-efi-arm u-boot-qemu ipxe-qemu
  mtools dosfstools swtpm swtpm-tools
  python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

armel_dir="$top/third_party/armel"
need_armel=0
[ -f "$armel_dir/usr/lib/arm-linux-gnueabi/liblzma.a" ] && [ -f "$armel_dir/usr/lib/arm-linux-gnueabi/libfdt.a" ] || need_armel=1
dpkg --print-foreign-architectures 2>/dev/null | grep -qx armel || need_armel=2

if [ ${#missing[@]} -eq 0 ] && [ $need_armel -eq 0 ]; then
  echo "setup: everything is in place"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: run as root, or run these commands yourself:"
  echo "  dpkg --add-architecture armel && apt-get update"
  [ ${#missing[@]} -gt 0 ] && echo "  apt-get install -y --no-install-recommends ${missing[*]}"
  echo "  then run $0 again as root to unpack the armel archives"
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx armel; then
  dpkg --add-architecture armel
fi
apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ ! -f "$armel_dir/usr/lib/arm-linux-gnueabi/liblzma.a" ] || [ ! -f "$armel_dir/usr/lib/arm-linux-gnueabi/libfdt.a" ]; then
  tmp=$(mktemp -d); chmod 755 "$tmp"
  (cd "$tmp" && apt-get download -qq liblzma-dev:armel libfdt-dev:armel)
  mkdir -p "$armel_dir"
  for deb in "$tmp"/*.deb; do dpkg-deb -x "$deb" "$armel_dir"; done
  rm -rf "$tmp"
fi
echo "setup: done"
