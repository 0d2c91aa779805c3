// Holds the MTP device's interface 0 like another program would (a desktop's own MTP
// backend): opens the device by vendor and product id, claims the interface, prints
// "claimed" and keeps it until killed.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <libusb.h>

int main() {
  libusb_context* ctx = nullptr;
  if (libusb_init(&ctx) != 0) return 1;
  libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx, 0x1d6b, 0x0100);
  if (h == nullptr) {
    std::fprintf(stderr, "usb_holder: the device cannot be opened\n");
    return 1;
  }
  libusb_set_auto_detach_kernel_driver(h, 1);
  const int rc = libusb_claim_interface(h, 0);
  if (rc != 0) {
    std::fprintf(stderr, "usb_holder: claim failed: %s\n", libusb_error_name(rc));
    return 1;
  }
  std::printf("claimed\n");
  std::fflush(stdout);
  for (;;) pause();
}
