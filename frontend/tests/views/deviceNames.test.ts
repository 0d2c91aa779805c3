import { deviceDisplayName, samsungModelNames, vendorDisplayName } from "../../src/views/deviceNames";

describe("vendorDisplayName", () => {
  it.each([
    ["samsung", "Samsung"],
    [" SAMSUNG ", "Samsung"],
    ["LGE", "LG"],
    ["oppo", "OPPO"],
    ["Vivo", "vivo"],
    ["  Acme Phones ", "Acme Phones"],
    ["constructor", "constructor"],
    ["", ""],
  ])("%j is shown as %j", (manufacturer, shown) => {
    expect(vendorDisplayName(manufacturer)).toBe(shown);
  });
});

describe("deviceDisplayName", () => {
  it.each([
    ["samsung", "SM-S918B", "Samsung Galaxy S23 Ultra", "SM-S918B"],
    ["samsung", " SM-F956U1 ", "Samsung Galaxy Z Fold6", "SM-F956U1"],
    [" SAMSUNG ", "SM-Q100B", "Samsung SM-Q100B", null],
    ["samsung", "sm-s918b", "Samsung sm-s918b", null],
    ["Google", "Tablet 10", "Google Tablet 10", null],
    ["Google", "google tablet 10", "google tablet 10", null],
    ["Google", "T10", "Google T10", null],
    ["Google", "", "Google ", null],
    ["LGE", "G8 ThinQ", "LG G8 ThinQ", null],
    ["Fairphone", "Fairphone 5", "Fairphone 5", null],
  ])("%j %j gives %j", (manufacturer, model, display, detail) => {
    expect(deviceDisplayName(manufacturer, model)).toEqual({ display, detail });
  });

  it("knows all 21 Samsung prefixes, each seven characters long", () => {
    const keys = Object.keys(samsungModelNames);
    expect(keys).toHaveLength(21);
    for (const key of keys) expect(deviceDisplayName("samsung", `${key}X`).display).toBe(`Samsung ${samsungModelNames[key]}`);
  });
});
