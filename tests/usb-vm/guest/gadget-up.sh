#!/bin/sh
# Brings the MTP device up inside the guest: dummy_hcd (a software USB host and device
# controller), a configfs gadget with one FunctionFS function, umtprd serving it, then
# the gadget bound to the UDC so the host side enumerates it.
set -e
modprobe dummy_hcd
modprobe libcomposite
modprobe usb_f_fs
mountpoint -q /sys/kernel/config || mount -t configfs none /sys/kernel/config
g=/sys/kernel/config/usb_gadget/g1
mkdir -p $g
cd $g
echo 0x1D6B > idVendor
echo 0x0100 > idProduct
mkdir -p strings/0x409 configs/c.1/strings/0x409 functions/ffs.mtp
echo "01234567" > strings/0x409/serialnumber
echo "Viveris Technologies" > strings/0x409/manufacturer
echo "The Viveris Product !" > strings/0x409/product
echo "Conf 1" > configs/c.1/strings/0x409/configuration
echo 120 > configs/c.1/MaxPower
[ -e configs/c.1/ffs.mtp ] || ln -s functions/ffs.mtp configs/c.1/
mkdir -p /dev/ffs-mtp
mountpoint -q /dev/ffs-mtp || mount -t functionfs mtp /dev/ffs-mtp
mkdir -p /var/lib/umtp
cd /
umtprd -conf /opt/usb-vm/umtprd.conf > /tmp/umtprd.log 2>&1 &
echo $! > /run/umtprd.pid
i=0; while [ ! -e /dev/ffs-mtp/ep3 ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done
echo dummy_udc.0 > $g/UDC
i=0; while ! lsusb -d 1d6b:0100 >/dev/null 2>&1 && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done
lsusb -d 1d6b:0100 >/dev/null 2>&1 || { echo "gadget-up: the device did not enumerate"; exit 1; }
echo "gadget-up: device ready"
