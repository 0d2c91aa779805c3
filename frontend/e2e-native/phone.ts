// The simulated phone the scenarios start from (the simulator's fixture format). Each test
// gets a fresh copy, so a test may change it before it starts: test.use({ device }).
const png =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

export const internal = "/Internal storage";

export function phone(): Record<string, unknown> {
  return {
    device: { manufacturer: "Google", model: "Pixel 8", serial_number: "E2E0001" },
    capabilities: { move: true, rename: true, partial: "64" },
    storages: [
      {
        id: 65537,
        description: "Internal storage",
        capacity: 68719476736,
        free: 34359738368,
        objects: [
          {
            name: "DCIM",
            folder: true,
            children: [
              {
                name: "Camera",
                folder: true,
                children: [
                  { name: "IMG_0001.jpg", size: 150000, seed: 11, thumbnail_base64: png },
                  { name: "IMG_0002.jpg", size: 250000, seed: 12, thumbnail_base64: png },
                  { name: "VID_0003.mp4", size: 90000, seed: 13 },
                ],
              },
            ],
          },
          {
            name: "Documents",
            folder: true,
            children: [
              { name: "notes.txt", content: "buy milk\n" },
              { name: "report.pdf", size: 120000, seed: 5 },
              { name: ".nomedia", content: "" },
              { name: "Old", folder: true, children: [{ name: "a.txt", content: "first\n" }, { name: "b.txt", content: "second\n" }] },
            ],
          },
          {
            name: "Music",
            folder: true,
            children: [{ name: "Album", folder: true, generate: { count: 13, prefix: "track", suffix: ".mp3", size: 30000 } }],
          },
          {
            name: "Albums",
            folder: true,
            children: Array.from({ length: 20 }, (_, i) => ({
              name: `Album ${String(i + 1).padStart(2, "0")}`,
              folder: true,
              generate: { count: 3, prefix: "song", suffix: ".ogg", size: 2000, seed: 100 * i },
            })),
          },
          { name: "many", folder: true, generate: { count: 5000, prefix: "IMG_", suffix: ".jpg", size: 1000 } },
          { name: "big.bin", size: 8388608, seed: 99 },
        ],
      },
      {
        id: 131073,
        description: "SD card",
        capacity: 34359738368,
        free: 1073741824,
        objects: [{ name: "Backup", folder: true, children: [{ name: "photo.jpg", size: 1000, seed: 7 }] }],
      },
    ],
  };
}
