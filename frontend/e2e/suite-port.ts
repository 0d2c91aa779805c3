import { execFileSync } from "node:child_process";

// The port a browser suite serves the page on: the one the environment names, else one the
// system has free at the start of the run, so two runs on one machine never meet. The
// runner chooses it once and keeps it in the environment, which its workers inherit when
// they load the configuration again.
export function suitePort(variable: string): number {
  const named = process.env[variable];
  if (named) return Number(named);
  const probe =
    "const s = require('node:net').createServer();" +
    "s.listen(0, '127.0.0.1', () => { process.stdout.write(String(s.address().port)); s.close(); });";
  const chosen = execFileSync(process.execPath, ["-e", probe], { encoding: "utf8" }).trim();
  process.env[variable] = chosen;
  return Number(chosen);
}
