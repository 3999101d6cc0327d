// SPDX-License-Identifier: MIT
// What the browser tests share: the site served from a folder on a free
// loopback port, Debian's Chromium and Firefox ESR driven by playwright-core
// (Firefox through WebDriver BiDi), a watch on the page's console and
// requests, axe-core's verdict, the browser's memory, test tracks, and the
// build's command-line tools; and a test file's session: the site served,
// one browser and one page in it.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after } from 'node:test';
import { promisify } from 'node:util';
import { createRequire } from 'node:module';
import zlib from 'node:zlib';
import { chromium, firefox } from 'playwright-core';

const run = promisify(execFile);

// The pieces, named by run.sh (and CTest through it).
export const site = path.resolve(process.env.ORVA_WEB_SITE ?? 'build/web/site');
export const work = path.resolve(process.env.ORVA_WEB_WORK ?? path.join(os.tmpdir(), 'orva-web-browser'));
export const chromiumPath = process.env.ORVA_CHROMIUM ?? '/usr/bin/chromium';
export const firefoxPath = process.env.ORVA_FIREFOX ?? '/usr/bin/firefox-esr';
export const hostTool = process.env.ORVA_HOST ?? '';
export const wavTool = process.env.ORVA_WAV_TOOL ?? '';
export const previewTool = process.env.ORVA_SKIN_PREVIEW ?? '';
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
  '.md': 'text/markdown; charset=utf-8',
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

// Debian's Firefox ESR, headless, through WebDriver BiDi; its profile is a
// throw-away one of playwright's under the system's temporary folder.
// `pulseServer`: the sound server it plays to (none: a socket that is not
// there, so no sound device); `autoplay`: Web Audio may start without the
// gesture Firefox's autoplay policy waits for (a click through BiDi is not
// one).
export function launchFirefox({ pulseServer = null, autoplay = true } = {}) {
  const env = { ...process.env, PULSE_SERVER: pulseServer ?? `unix:${path.join(work, 'no-sound-server')}` };
  const firefoxUserPrefs = autoplay
    ? { 'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0, 'media.autoplay.block-webaudio': false }
    : {};
  return firefox.launch({ channel: 'moz-firefox', executablePath: firefoxPath, headless: true, env, firefoxUserPrefs });
}

// A PulseAudio server of the test's own with one null sink (a sound device
// that plays to nowhere), in a throw-away folder; null where pulseaudio is
// not installed. stop() ends it and removes the folder.
export async function nullSink() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'orva-pulse-'));
  const socket = path.join(folder, 'native');
  const { spawn } = await import('node:child_process');
  let server;
  try {
    server = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
      '--disable-shm', '--log-target=stderr', '--load=module-null-sink sink_name=orva_null',
      `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`], {
      env: { ...process.env, HOME: folder, XDG_RUNTIME_DIR: folder, XDG_CONFIG_HOME: folder },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    await new Promise((resolve, reject) => {
      server.once('error', reject);
      server.once('exit', (code) => reject(new Error(`pulseaudio ended (${code})`)));
      const started = Date.now();
      const look = () => (fs.existsSync(socket) ? resolve() : Date.now() - started > 5000
        ? reject(new Error('no socket after 5 s')) : setTimeout(look, 50));
      look();
    });
  } catch (error) {
    if (server && server.exitCode === null) server.kill();
    fs.rmSync(folder, { recursive: true, force: true });
    return null;
  }
  return {
    server: `unix:${socket}`,
    stop: async () => {
      if (server.exitCode === null) {
        const ended = new Promise((resolve) => server.once('exit', resolve));
        server.kill('SIGTERM');
        await ended;
      }
      fs.rmSync(folder, { recursive: true, force: true });
    },
  };
}

// The four screens the page is tried on.
export const screens = [
  ['1280x900', { viewport: { width: 1280, height: 900 } }],
  ['1920x1080', { viewport: { width: 1920, height: 1080 } }],
  ['768x1024', { viewport: { width: 768, height: 1024 } }],
  ['390x844@2x', { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true }],
];

// axe-core's violations on the page as it stands, one line each.
const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
export async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ content: axeSource });
  const violations = await page.evaluate(async () => (await window.axe.run(document)).violations
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
  return violations;
}

// The memory this process's browsers hold: the anonymous resident memory
// of every process below this one, in bytes (Linux's /proc).
export function browserMemory() {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // The process ended while it was read.
    }
  }
  let bytes = 0;
  const visit = (pid) => {
    for (const child of children.get(pid) ?? []) {
      try {
        const match = /RssAnon:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${child}/status`, 'utf8'));
        if (match) bytes += Number(match[1]) * 1024;
      } catch {
        // As above.
      }
      visit(child);
    }
  };
  visit(process.pid);
  return bytes;
}

// The highest browserMemory() while `action` runs, sampled every 20 ms.
export async function peakMemory(action) {
  let peak = browserMemory();
  const timer = setInterval(() => { peak = Math.max(peak, browserMemory()); }, 20);
  try {
    const result = await action();
    peak = Math.max(peak, browserMemory());
    return { peak, result };
  } finally {
    clearInterval(timer);
  }
}

// A WAV file of `seconds` of seeded noise under a slow tone, `bits` 16 or
// 24 integer or 32 float, `channels` 1 or 2; written in pieces.
export function writeWav(file, { seconds, rate = 44100, channels = 2, bits = 16 }) {
  const frames = Math.round(seconds * rate);
  const sampleBytes = bits / 8;
  const dataBytes = frames * channels * sampleBytes;
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'latin1');
  header.writeUInt32LE(36 + dataBytes, 4);
  header.write('WAVEfmt ', 8, 'latin1');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(bits === 32 ? 3 : 1, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * channels * sampleBytes, 28);
  header.writeUInt16LE(channels * sampleBytes, 32);
  header.writeUInt16LE(bits, 34);
  header.write('data', 36, 'latin1');
  header.writeUInt32LE(dataBytes, 40);
  const fd = fs.openSync(file, 'w');
  fs.writeSync(fd, header);
  let seed = 0x1234567;
  const piece = Buffer.alloc(65536 * channels * sampleBytes);
  for (let frame = 0; frame < frames; frame += 65536) {
    const count = Math.min(65536, frames - frame);
    for (let i = 0; i < count; i++) {
      for (let c = 0; c < channels; c++) {
        seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
        const v = 0.3 * Math.sin((2 * Math.PI * 110 * (frame + i)) / rate + c) + 0.2 * (seed / 2 ** 32 - 0.5);
        const at = (i * channels + c) * sampleBytes;
        if (bits === 16) piece.writeInt16LE(Math.round(v * 32767), at);
        else if (bits === 24) piece.writeIntLE(Math.round(v * 8388607), at, 3);
        else piece.writeFloatLE(v, at);
      }
    }
    fs.writeSync(fd, piece, 0, count * channels * sampleBytes);
  }
  fs.closeSync(fd);
  return { frames, bytes: 44 + dataBytes };
}

// An 8-bit RGB or RGBA PNG (not interlaced), as { width, height, rgba }.
export function readPng(bytes) {
  const chunks = [];
  let width = 0;
  let height = 0;
  let channels = 0;
  for (let at = 8; at < bytes.length; ) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || ![2, 6].includes(body[9])) throw new Error('readPng: not an 8-bit RGB(A) PNG');
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      chunks.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(chunks));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? rows[y * stride + x - channels] : 0;
      const up = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const corner = y > 0 && x >= channels ? rows[(y - 1) * stride + x - channels] : 0;
      const paeth = () => {
        const p = left + up - corner;
        const [a, b, c] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        return a <= b && a <= c ? left : b <= c ? up : corner;
      };
      const predicted = [0, left, up, (left + up) >> 1, filter === 4 ? paeth() : 0][filter];
      rows[y * stride + x] = (line[x] + predicted) & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    for (let c = 0; c < 3; c++) rgba[4 * i + c] = rows[i * channels + c];
    rgba[4 * i + 3] = channels === 4 ? rows[i * channels + 3] : 255;
  }
  return { width, height, rgba };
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

// A test file's session: the site served, a browser from `launcher`
// (launch or launchFirefox) and one page in it at 1280x900, its problems
// watched, all closed when the file's tests are done. `state` reads the
// page's own account of itself (window.orvaPage.state()).
export async function openSession(launcher) {
  const server = await serve(site);
  const browser = await launcher();
  after(async () => {
    await browser.close();
    await server.close();
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const problems = watch(page);
  const state = () => page.evaluate(() => window.orvaPage.state());
  return { server, browser, page, problems, state };
}

// The page's export (window.orvaPage.exportWav with `moves`, or with the
// moves the page recorded when null) written to `file`; resolves to its
// bytes.
export async function exportToFile(page, file, moves = null) {
  const base64 = await page.evaluate(async (given) => {
    const wav = await window.orvaPage.exportWav(given ?? undefined);
    const url = await new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.readAsDataURL(new Blob([wav]));
    });
    return url.slice(url.indexOf(',') + 1);
  }, moves);
  const bytes = Buffer.from(base64, 'base64');
  fs.writeFileSync(file, bytes);
  return bytes;
}

// The WAV tool's comparison of two files: { verdict, ok }, the verdict the
// tool's message either way.
export async function compareWavs(reference, exported) {
  try {
    return { verdict: await tool(wavTool, ['compare', reference, exported]), ok: true };
  } catch (error) {
    return { verdict: error.message, ok: false };
  }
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
