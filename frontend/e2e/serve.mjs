// Serves the built page the way the window shell does: every .html load gets a
// fresh style nonce in place of the placeholder and a Content-Security-Policy
// header with the script's hash and that nonce; other files are served as they
// are. The component harness is served under /harness/ with the same policy.
import { createHash, randomBytes } from "node:crypto";
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const frontend = fileURLToPath(new URL("..", import.meta.url));
const roots = [
  { prefix: "/harness/", dir: resolve(frontend, "dist-harness") },
  { prefix: "/", dir: resolve(frontend, "dist") },
];
const port = Number(process.argv[2] ?? process.env.PORVALE_E2E_PORT ?? 4873);
const placeholder = "__PORVALE_STYLE_NONCE__";
const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

function locate(urlPath) {
  for (const { prefix, dir } of roots) {
    if (!urlPath.startsWith(prefix)) continue;
    let rest = urlPath.slice(prefix.length) || "index.html";
    const file = normalize(join(dir, rest));
    if (!file.startsWith(dir)) return null;
    return { file, dir };
  }
  return null;
}

async function policyFor(html, dir, nonce) {
  const hashes = [];
  for (const match of html.matchAll(/<script[^>]*\ssrc="([^"]+)"/g)) {
    const src = match[1].replace(/^\/harness\//, "/").replace(/^\//, "");
    const body = await readFile(join(dir, src));
    hashes.push(`'sha256-${createHash("sha256").update(body).digest("base64")}'`);
  }
  return [
    "default-src 'self'",
    `script-src 'self' ${hashes.join(" ")}`,
    `style-src 'self' 'unsafe-inline' 'nonce-${nonce}'`,
    "img-src 'self' data:",
    "connect-src 'self' ipc: porvale://ipc",
  ].join("; ");
}

createServer(async (request, response) => {
  try {
    const url = new URL(request.url ?? "/", "http://localhost");
    const found = locate(decodeURIComponent(url.pathname));
    if (!found) throw Object.assign(new Error("outside"), { code: "ENOENT" });
    const type = types[extname(found.file)] ?? "application/octet-stream";
    if (extname(found.file) === ".html") {
      const nonce = randomBytes(8).readBigUInt64BE().toString();
      const html = (await readFile(found.file, "utf8")).replaceAll(placeholder, nonce);
      response.writeHead(200, {
        "Content-Type": type,
        "Content-Security-Policy": await policyFor(html, found.dir, nonce),
        "Cache-Control": "no-store",
      });
      response.end(html);
      return;
    }
    const body = await readFile(found.file);
    response.writeHead(200, { "Content-Type": type, "Cache-Control": "no-store" });
    response.end(body);
  } catch (error) {
    response.writeHead(error?.code === "ENOENT" || error?.code === "EISDIR" ? 404 : 500);
    response.end();
  }
}).listen(port, "127.0.0.1", () => console.log(`serving the built page on http://127.0.0.1:${port}/`));
