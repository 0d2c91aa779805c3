// The names a user knows a device by, from the manufacturer and model strings
// of its MTP description.

export interface DeviceDisplayName {
  display: string;
  /** The model code when `display` replaced it with a marketing name, else null. */
  detail: string | null;
}

const vendors: Record<string, string> = {
  samsung: "Samsung",
  google: "Google",
  oneplus: "OnePlus",
  xiaomi: "Xiaomi",
  motorola: "Motorola",
  sony: "Sony",
  lge: "LG",
  huawei: "Huawei",
  oppo: "OPPO",
  vivo: "vivo",
  nothing: "Nothing",
  fairphone: "Fairphone",
};

/** Marketing names by the first seven characters of a Samsung model code. */
export const samsungModelNames: Readonly<Record<string, string>> = {
  "SM-G991": "Galaxy S21",
  "SM-G996": "Galaxy S21+",
  "SM-G998": "Galaxy S21 Ultra",
  "SM-S901": "Galaxy S22",
  "SM-S906": "Galaxy S22+",
  "SM-S908": "Galaxy S22 Ultra",
  "SM-S911": "Galaxy S23",
  "SM-S916": "Galaxy S23+",
  "SM-S918": "Galaxy S23 Ultra",
  "SM-S921": "Galaxy S24",
  "SM-S926": "Galaxy S24+",
  "SM-S928": "Galaxy S24 Ultra",
  "SM-S931": "Galaxy S25",
  "SM-S936": "Galaxy S25+",
  "SM-S938": "Galaxy S25 Ultra",
  "SM-F721": "Galaxy Z Flip4",
  "SM-F731": "Galaxy Z Flip5",
  "SM-F741": "Galaxy Z Flip6",
  "SM-F936": "Galaxy Z Fold4",
  "SM-F946": "Galaxy Z Fold5",
  "SM-F956": "Galaxy Z Fold6",
};

const own = (table: Readonly<Record<string, string>>, key: string): string | undefined =>
  Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;

export function vendorDisplayName(manufacturer: string): string {
  const trimmed = manufacturer.trim();
  return own(vendors, trimmed.toLowerCase()) ?? trimmed;
}

export function deviceDisplayName(manufacturer: string, model: string): DeviceDisplayName {
  const vendor = vendorDisplayName(manufacturer);
  const m = model.trim();
  if (/^SM-[A-Z]\d{3}/.test(m)) {
    const name = own(samsungModelNames, m.slice(0, 7));
    if (name !== undefined) return { display: `${vendor} ${name}`, detail: m };
  }
  if (!m.includes(" ")) return { display: `${vendor} ${m}`, detail: null };
  if (m.toLowerCase().startsWith(vendor.toLowerCase())) return { display: m, detail: null };
  return { display: `${vendor} ${m}`, detail: null };
}
