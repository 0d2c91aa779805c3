#!/bin/sh
# A device with no MTP interface, as a phone that is only charging: a gadget with one
# serial (acm) function under Google's MTP id, which libmtp's table lists, so libmtp
# detects it and the open must say that it offers no MTP interface. The MTP gadget is
# unbound meanwhile; this gadget is removed again at the end.
vendor=0x18d1; product=0x4ee1
modprobe dummy_hcd; modprobe libcomposite; modprobe usb_f_acm
mountpoint -q /sys/kernel/config || mount -t configfs none /sys/kernel/config
mtp=/sys/kernel/config/usb_gadget/g1
[ -e $mtp/UDC ] && [ -n "$(cat $mtp/UDC)" ] && echo "" > $mtp/UDC
g=/sys/kernel/config/usb_gadget/charging
mkdir -p $g && cd $g || exit 1
echo $vendor > idVendor
echo $product > idProduct
mkdir -p strings/0x409 configs/c.1 functions/acm.usb0
echo "charging-only" > strings/0x409/serialnumber
echo "Charging Phone" > strings/0x409/product
[ -e configs/c.1/acm.usb0 ] || ln -s functions/acm.usb0 configs/c.1/
cd /
id="${vendor#0x}:${product#0x}"
echo dummy_udc.0 > $g/UDC || exit 1
i=0; while ! lsusb -d "$id" >/dev/null 2>&1 && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done
lsusb -d "$id" >/dev/null 2>&1 || { echo "nomtp: the serial gadget did not enumerate"; exit 1; }
echo "# $(lsusb -d "$id")"
TMPDIR=/tmp /share/bin/usbvm_no_mtp_check "$vendor" "$product" /share/bin/porvale-harness
rc=$?
echo "" > $g/UDC
rm $g/configs/c.1/acm.usb0
rmdir $g/configs/c.1 $g/functions/acm.usb0 $g/strings/0x409 $g
exit $rc
