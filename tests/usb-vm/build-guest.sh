#!/bin/sh
# Builds the guest that carries both ends of a real MTP connection: Debian's kernel
# (unpacked from its package), a debootstrap of bookworm with umtp-responder and the
# libraries our test programs need, packed whole into one initramfs with the kernel
# modules for dummy_hcd, the USB gadget framework, FunctionFS, the serial function and the
# 9p share.
# Usage: build-guest.sh OUTDIR. Everything is cached in OUTDIR; a rebuild whose
# inputs did not change costs nothing. Needs root (debootstrap, chroot, and the guest's
# files they leave owned by root): run as another user, it runs itself again through sudo.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: build-guest.sh OUTDIR}
if [ "$(id -u)" -ne 0 ]; then exec sudo -n -- "$here/build-guest.sh" "$@"; fi
mkdir -p "$out"
cd "$out"

packages="kmod,umtp-responder,mtp-tools,usbutils,procps,busybox,libmtp9,libusb-1.0-0,libfmt9,libssl3,libstdc++6"
stamp_rootfs="rootfs.stamp"
want_rootfs="$packages $(cat "$here/build-guest.sh" | sha256sum | cut -c1-16)"

# 1. Debian's kernel, the one linux-image-amd64 depends on, unpacked (not installed).
if [ ! -f kernel/KVER ]; then
  kpkg=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/{print $2; exit}')
  rm -rf debs kernel && mkdir -p debs kernel
  (cd debs && apt-get download "$kpkg" >/dev/null 2>&1)
  dpkg-deb -x debs/"$kpkg"_*.deb kernel
  echo "${kpkg#linux-image-}" > kernel/KVER
fi
kver=$(cat kernel/KVER)

# 2. The guest's root file system.
if [ ! -f "$stamp_rootfs" ] || [ "$(cat "$stamp_rootfs")" != "$want_rootfs" ]; then
  mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$mirror" ] || mirror=$(awk '/^deb /{print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
  [ -n "$mirror" ] || mirror=http://deb.debian.org/debian
  rm -rf rootfs initrd.img
  debootstrap --variant=minbase --include="$packages" bookworm rootfs "$mirror" > debootstrap.log 2>&1 \
    || { tail -20 debootstrap.log; exit 1; }

  # Only the kernel modules the guest loads, with their dependencies.
  mkdir -p rootfs/lib/modules
  cp -a kernel/lib/modules/"$kver" rootfs/lib/modules/
  chroot rootfs depmod "$kver"
  for m in dummy_hcd libcomposite usb_f_fs usb_f_acm virtio_pci 9pnet_virtio 9p; do
    chroot rootfs modprobe -S "$kver" --show-depends "$m"
  done | awk '$1=="insmod"{print $2}' | sort -u > modules.txt
  mods=rootfs/lib/modules/$kver
  mv "$mods/kernel" "$mods/kernel.all"
  while read -r f; do
    rel=${f#/lib/modules/$kver/kernel/}
    mkdir -p "$mods/kernel/$(dirname "$rel")"
    cp "$mods/kernel.all/$rel" "$mods/kernel/$rel"
  done < modules.txt
  rm -rf "$mods/kernel.all"
  chroot rootfs depmod "$kver"
  echo "$want_rootfs" > "$stamp_rootfs"
fi

# 3. The initramfs: the whole root file system plus our /init and guest scripts.
if [ ! -f initrd.img ] || [ -n "$(find "$here/guest" "$here/init" -newer initrd.img)" ]; then
  install -m 755 "$here/init" rootfs/init
  rm -rf rootfs/opt/usb-vm && mkdir -p rootfs/opt/usb-vm rootfs/share rootfs/var/lib/umtp
  cp "$here"/guest/* rootfs/opt/usb-vm/
  chmod 755 rootfs/opt/usb-vm/*.sh
  (cd rootfs && find . \( -path ./var/cache/apt -o -path ./var/lib/apt/lists -o -path ./usr/share/locale \
      -o -path ./usr/share/man -o -path ./usr/share/doc -o -path ./usr/share/info \) -prune -o -print \
    | LC_ALL=C sort | cpio -o -H newc --quiet) | lz4 -1 -l -q > initrd.img.new
  mv initrd.img.new initrd.img
fi
echo "guest ready: kernel $kver, $(du -h initrd.img | cut -f1) initramfs"
