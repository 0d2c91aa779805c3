/** A context's value, which a component outside the context's provider never gets. */
export function provided<T>(value: T | null, name: string): T {
  if (value === null) throw new Error(`${name} is read outside its provider`);
  return value;
}
