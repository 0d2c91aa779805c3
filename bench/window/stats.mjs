// Figures of several runs.
export const median = (values) => {
  const sorted = values.filter((value) => Number.isFinite(value)).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

export const ms = (value) => (Number.isFinite(value) ? `${Math.round(value)} ms` : "n/a");

// One line: the label, the median, and every run's figure.
export function report(label, values, format = ms) {
  console.log(`${label.padEnd(48)} ${format(median(values)).padStart(10)}   runs: ${values.map(format).join(", ")}`);
}
