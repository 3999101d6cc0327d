// SPDX-License-Identifier: MIT
// What the browser tests share: the site served from a folder on a free
// loopback port, Debian's Chromium driven by playwright-core, a watch on the
// page's console and requests, and the build's command-line tools.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';

const run = promisify(execFile);

// The pieces, named by run.sh (and CTest through it).
export const site = path.resolve(process.env.ORVA_WEB_SITE ?? 'build/web/site');
export const work = path.resolve(process.env.ORVA_WEB_WORK ?? path.join(os.tmpdir(), 'orva-web-browser'));
export const chromiumPath = process.env.ORVA_CHROMIUM ?? '/usr/bin/chromium';
export const hostTool = process.env.ORVA_HOST ?? '';
export const wavTool = process.env.ORVA_WAV_TOOL ?? '';
export const tracePath = process.env.ORVA_WEB_TRACE ?? '';
fs.mkdirSync(work, { recursive: true });

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.wav': 'audio/wav',
};

// A static server for one folder, as any plain web server would serve the
// page: files by path, index.html for '/', 404 for anything else. `extra`
// maps URL paths to [content type, bytes] served beside the site's files
// (the tests' own pages).
export async function serve(root, extra = {}) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    let name = decodeURIComponent(url.pathname);
    if (extra[name]) {
      const [type, body] = extra[name];
      response.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' });
      response.end(body);
      return;
    }
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found');
      return;
    }
    response.writeHead(200, {
      'Content-Type': types[path.extname(file)] ?? 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(resolve); }),
  };
}

// Headless Chromium from the system. Audio may start without a gesture (the
// tests are the only listeners, and nothing is played aloud).
export function launch() {
  return chromium.launch({
    executablePath: chromiumPath,
    args: ['--autoplay-policy=no-user-gesture-required', '--mute-audio'],
  });
}

// Everything that went wrong on a page: console errors, uncaught
// exceptions, requests that failed or answered 400 or more.
export function watch(page) {
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') {
      const where = message.location()?.url;
      problems.push(`console error: ${message.text()}${where ? ` (${where})` : ''}`);
    }
  });
  page.on('pageerror', (error) => problems.push(`uncaught: ${error.message}`));
  page.on('requestfailed', (request) =>
    problems.push(`request failed: ${request.url()} (${request.failure()?.errorText})`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  return problems;
}

// Runs one of the build's tools; resolves to its output, rejects with it.
export async function tool(program, args) {
  try {
    const { stdout, stderr } = await run(program, args, { maxBuffer: 1 << 24 });
    return (stdout + stderr).trim();
  } catch (error) {
    throw new Error(`${path.basename(program)} ${args.join(' ')}: ${(error.stdout ?? '') + (error.stderr ?? '') || error.message}`);
  }
}

// The core's own answers for a knob setting, from a fresh instance of the
// site's module in node: what the page must show.
export function coreStatus(settings) {
  const module = new WebAssembly.Module(fs.readFileSync(path.join(site, 'orva-filter.wasm')));
  const e = new WebAssembly.Instance(module, {}).exports;
  e._initialize();
  e.orva_init();
  for (const [id, value] of settings) e.orva_set_control(id, value);
  const bytes = new Uint8Array(e.memory.buffer, e.orva_status());
  return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
}

// One "ok" / "FAIL" line per case with its key figure, as the project's
// test scripts print.
export function report(ok, text) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${text}`);
}
