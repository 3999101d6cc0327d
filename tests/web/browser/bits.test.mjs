// SPDX-License-Identifier: MIT
// The browser's own AudioWorklet plays the native library's bits: a session
// trace of the plain-C test host replayed inside Chromium's worklet thread,
// by the page's worklet.js and module, in an OfflineAudioContext. And what
// the README quotes: the page's load time, the module's size, and how many
// times faster than real time the worklet filters.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { launch, report, serve, site, tracePath, watch } from './support.mjs';

// A page of the tests' own beside the site's files, so that the worklet is
// loaded from the same origin and folder as the page loads it.
const benchPage = '<!doctype html><meta charset="utf-8"><title>worklet bench</title><link rel="icon" href="data:,"><p>bench</p>';
const extra = { '/worklet-bench.html': ['text/html; charset=utf-8', benchPage] };
const haveTrace = tracePath !== '' && fs.existsSync(tracePath);
if (haveTrace) extra['/session.trace'] = ['application/octet-stream', fs.readFileSync(tracePath)];

const server = await serve(site, extra);
const browser = await launch();
after(async () => {
  await browser.close();
  await server.close();
});

// In the page: the site's module compiled on the main thread, the site's
// worklet in an OfflineAudioContext, one 'orva-filter' node.
async function offlineNode(page, { seconds, rate, moves }) {
  return page.evaluate(async ({ seconds, rate, moves }) => {
    const module = await WebAssembly.compileStreaming(fetch('orva-filter.wasm'));
    const context = new OfflineAudioContext({ numberOfChannels: 2, length: Math.round(seconds * rate), sampleRate: rate });
    await context.audioWorklet.addModule('worklet.js');
    window.benchContext = context;
    window.benchNode = new AudioWorkletNode(context, 'orva-filter', {
      numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2],
      processorOptions: { module, moves },
    });
    window.benchNode.connect(context.destination);
  }, { seconds, rate, moves });
}

test('a session trace replays in the browser worklet bit for bit', { skip: !haveTrace && 'no session trace (ORVA_WEB_TRACE; the web.trace fixture makes it)' }, async () => {
  const page = await browser.newPage();
  const problems = watch(page);
  await page.goto(`${server.origin}/worklet-bench.html`);
  await offlineNode(page, { seconds: 0.1, rate: 48000, moves: [] });
  const result = await page.evaluate(async () => {
    const trace = await (await fetch('session.trace')).arrayBuffer();
    const node = window.benchNode;
    const replied = new Promise((resolve) => {
      node.port.onmessage = (event) => { if (event.data.type === 'replayed') resolve(event.data); };
    });
    const start = performance.now();
    node.port.postMessage({ type: 'replay', trace }, [trace]);
    await window.benchContext.startRendering();
    const result = await replied;
    return { ...result, ms: performance.now() - start };
  });
  await page.close();
  // The native replay's own counts, where the recorder left them: the
  // browser must have played the whole trace, not a part of it.
  const figuresFile = `${tracePath}.figures.json`;
  const figures = fs.existsSync(figuresFile) ? JSON.parse(fs.readFileSync(figuresFile, 'utf8')) : null;
  const summary = `${result.sessions} sessions, ${result.blocks} blocks, ${result.frames} frames, ` +
    `${result.statusTexts} status texts, folded state hash ${result.foldedStateHash} ` +
    `(trailer ${result.expectedStateHash}), in ${result.ms.toFixed(0)} ms`;
  const counts = (r) => r && [r.sessions, r.blocks, r.frames, r.statusTexts].join(' ');
  const ok = !result.error && result.mismatch === null && result.expectedStateHash !== null &&
    result.foldedStateHash === result.expectedStateHash && problems.length === 0 &&
    (figures === null || counts(figures) === counts(result));
  report(ok, `Chromium worklet replay of ${path.basename(tracePath)}: ${result.error ?? result.mismatch ?? summary}`);
  assert.equal(result.error, undefined, result.error);
  assert.equal(result.mismatch, null);
  assert.ok(result.frames > 0, 'the trace plays audio');
  assert.notEqual(result.expectedStateHash, null, 'the trace has its HASH trailer');
  assert.equal(result.foldedStateHash, result.expectedStateHash);
  if (figures !== null) {
    assert.equal(counts(result), counts(figures), 'sessions, blocks, frames and texts as the native replay counted');
    assert.equal(result.foldedStateHash, figures.foldedStateHash);
  }
  assert.deepEqual(problems, []);
});

test('measurements: page load, module size, worklet speed', async () => {
  // The page: from navigation to orvaPage.ready, by the page's own clock.
  // The setter sees the page publish orvaPage and times its ready promise.
  const page = await browser.newPage();
  const problems = watch(page);
  await page.addInitScript(() => {
    let value;
    Object.defineProperty(window, 'orvaPage', {
      configurable: true,
      get: () => value,
      set: (v) => {
        value = v;
        Promise.resolve(v && v.ready).then(() => { window.orvaReadyAt = performance.now(); });
      },
    });
  });
  await page.goto(`${server.origin}/`);
  await page.waitForFunction(() => window.orvaReadyAt !== undefined, null, { timeout: 20000 });
  const loadMs = await page.evaluate(() => window.orvaReadyAt);
  await page.close();
  const wasmBytes = fs.statSync(path.join(site, 'orva-filter.wasm')).size;
  report(problems.length === 0, `page load: navigation to ready in ${loadMs.toFixed(0)} ms`);
  report(true, `module size: orva-filter.wasm ${wasmBytes} bytes (${(wasmBytes / 1024).toFixed(1)} KiB)`);
  assert.deepEqual(problems, []);

  // The worklet's speed: seconds of stereo noise through the node, with a
  // knob move every quarter second so that the filter glides most of the
  // time (its dearest work), against the same render without the node.
  const rate = 48000;
  const seconds = 60;
  const moves = [];
  for (let frame = 0, i = 0; frame < seconds * rate; frame += rate / 4, i++) {
    moves.push({ frame, id: 0, value: [0.2, 0.8, 0.35, 0.65][i % 4] });
    if (i === 0) moves.push({ frame, id: 1, value: 0.6 });
  }
  const bench = await browser.newPage();
  const benchProblems = watch(bench);
  await bench.goto(`${server.origin}/worklet-bench.html`);
  await offlineNode(bench, { seconds, rate, moves });
  const timing = await bench.evaluate(async ({ seconds, rate }) => {
    const noise = (context) => {
      const buffer = context.createBuffer(2, seconds * rate, rate);
      let seed = 12345;
      for (let c = 0; c < 2; c++) {
        const data = buffer.getChannelData(c);
        for (let i = 0; i < data.length; i++) {
          seed = (seed * 1103515245 + 12345) >>> 0;
          data[i] = (seed / 4294967296 - 0.5) * 0.5;
        }
      }
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.start();
      return source;
    };
    // The same graph without the filter, for what the browser itself costs.
    const plain = new OfflineAudioContext({ numberOfChannels: 2, length: seconds * rate, sampleRate: rate });
    noise(plain).connect(plain.destination);
    let start = performance.now();
    await plain.startRendering();
    const plainMs = performance.now() - start;

    const context = window.benchContext;
    noise(context).connect(window.benchNode);
    start = performance.now();
    const rendered = await context.startRendering();
    const filteredMs = performance.now() - start;
    let peak = 0;
    let finite = true;
    for (let c = 0; c < 2; c++) {
      for (const x of rendered.getChannelData(c)) {
        if (!Number.isFinite(x)) finite = false;
        else if (Math.abs(x) > peak) peak = Math.abs(x);
      }
    }
    return { plainMs, filteredMs, peak, finite };
  }, { seconds, rate });
  await bench.close();
  const speed = (seconds * 1000) / timing.filteredMs;
  report(speed > 4 && timing.finite && timing.peak > 0,
    `worklet speed: ${seconds} s at ${rate} Hz through the worklet in ${timing.filteredMs.toFixed(0)} ms ` +
    `= ${speed.toFixed(0)}x real time (the same graph without it: ${timing.plainMs.toFixed(0)} ms)`);
  assert.deepEqual(benchProblems, []);
  assert.ok(timing.finite, 'the output is finite');
  assert.ok(timing.peak > 0, 'the output is not silent');
  // Far more than real time even on a slow CI machine; a worklet that
  // allocates or copies per sample falls below this.
  assert.ok(speed > 4, `the worklet runs ${speed.toFixed(1)}x real time`);
});
