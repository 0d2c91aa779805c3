#!/bin/sh
# Boots the guest built by build-guest.sh and runs one guest script.
# Usage: boot.sh GUESTDIR SHAREDIR TEST. SHAREDIR is mounted at /share in the guest
# (the host-built test programs go there); the script's output lands in
# SHAREDIR/out/TEST.log and its exit status in SHAREDIR/out/TEST.rc.
# Software emulation: KVM on these machines cannot boot a stock kernel. The emulated CPU
# does not announce fast string moves (ERMS, FSRM): the emulator runs `rep movsb` a byte at
# a time, so with them announced glibc's memcpy and the kernel's user copies, which then
# prefer it, spent most of a transfer's time there (half of a 100 MiB download's) and
# weighed on the engine's windowed reads most (see transfer-engine/mtp/libmtp/README.md).
set -eu
guest=${1:?GUESTDIR}; share=${2:?SHAREDIR}; test_name=${3:?TEST}
kver=$(cat "$guest/kernel/KVER")
rm -f "$share/out/$test_name.rc"
timeout "${USB_VM_TIMEOUT:-900}" qemu-system-x86_64 -accel tcg -cpu max,-erms,-fsrm -smp "${USB_VM_SMP:-2}" -m 4096 -machine q35 \
  -nographic -no-reboot \
  -kernel "$guest/kernel/boot/vmlinuz-$kver" -initrd "$guest/initrd.img" \
  -append "console=ttyS0 quiet panic=-1 test=$test_name" \
  -fsdev local,id=sh,path="$share",security_model=none \
  -device virtio-9p-pci,fsdev=sh,mount_tag=share \
  -nic none > "$share/out/$test_name.console" 2>&1 || true
[ -f "$share/out/$test_name.rc" ] || { echo "boot.sh: the guest did not finish $test_name"; tail -30 "$share/out/$test_name.console"; exit 1; }
exit "$(cat "$share/out/$test_name.rc")"
