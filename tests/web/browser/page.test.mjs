// SPDX-License-Identifier: MIT
// The page as a person uses it, in Debian's Chromium: it loads clean; the
// Frequency knob answers the mouse and the keys with the core's own status
// line and a new curve; Reset and Extended do what the deck's buttons do; a
// track handed to the file input plays through the worklet; the export, of
// given moves and of moves recorded while the track played, has the bits
// orva-host renders through the VirtualDJ build; the lamp's bypass plays
// the input itself after its glide, and the effect again after the glide
// back; an audio output the browser holds is said, and Resume audio starts
// it; the download links name the release's files; axe-core finds nothing
// in any of these states; and at four screen sizes: screenshots, no layout
// shift, and on the phone a swipe that starts on the panel scrolls the page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { axeViolations, compareWavs, coreStatus, exportToFile, hostTool, launch, openSession, previewTool, readPng, report, screens, tool, wavTool, watch, work } from './support.mjs';

const FrequencyId = 0;
const ResonanceId = 1;
const ExtendedId = 2;
const ResetId = 3;
const BypassId = 4;
const controlNames = ['Frequency', 'Resonance', 'Extended', 'Reset'];

// One page for the whole session, as one visitor would use it.
const { server, browser, page, problems, state } = await openSession(launch);
const frequency = page.getByRole('slider', { name: 'Frequency' });
const resonance = page.getByRole('slider', { name: 'Resonance' });
const extended = page.getByRole('button', { name: 'Extended range' });
const reset = page.getByRole('button', { name: 'Reset' });

// What a screen reader hears from a slider, and what the page holds.
async function knob(slider) {
  return {
    now: Number(await slider.getAttribute('aria-valuenow')),
    text: await slider.getAttribute('aria-valuetext'),
  };
}

// A canvas's pixels as the page shows them.
const pixels = (selector) => page.locator(selector).screenshot();

// The test track: orva_lv2_wav's noise and tones, 44.1 kHz stereo float.
const trackRate = 44100;
const trackSeconds = 4;
const trackFile = path.join(work, 'track.wav');

// The exported WAV's bytes, out of the page through base64.
// The moves as orva-host's automation lines; a release of Reset is part of
// its press there ("Reset 1" presses and releases).
function automation(moves) {
  return moves
    .filter((move) => move.id !== ResetId || move.value >= 0.5)
    .map((move) => `${move.frame}f ${controlNames[move.id]} ${move.value}`)
    .join('\n') + '\n';
}

// The export of `moves` (the recorded ones when null) against orva-host
// rendering the same track with the same moves in blocks of 128 frames, the
// worklet's render quantum.
async function exportMatchesHost(name, moves) {
  const exported = path.join(work, `${name}-page.wav`);
  const reference = path.join(work, `${name}-orva-host.wav`);
  const lines = path.join(work, `${name}.automation`);
  const bytes = await exportToFile(page, exported, moves);
  const used = moves ?? (await page.evaluate(() => window.orvaPage.moves));
  fs.writeFileSync(lines, automation(used));
  await tool(hostTool, ['render', trackFile, reference, '--automation', lines, '--block', '128', '--quiet']);
  const { verdict, ok } = await compareWavs(reference, exported);
  return { bytes, used, verdict, ok };
}

// The header of a 32-bit float stereo WAV: format 3, 2 channels, 32 bits.
function wavFormat(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (at, n) => bytes.subarray(at, at + n).toString('latin1');
  assert.equal(text(0, 4), 'RIFF');
  assert.equal(text(8, 4), 'WAVE');
  for (let at = 12; at + 8 <= bytes.length; at += 8 + view.getUint32(at + 4, true)) {
    if (text(at, 4) === 'fmt ') {
      return { format: view.getUint16(at + 8, true), channels: view.getUint16(at + 10, true),
        rate: view.getUint32(at + 12, true), bits: view.getUint16(at + 22, true) };
    }
  }
  throw new Error('no fmt chunk');
}

test('the page loads with no console error and no failed request', async () => {
  const started = Date.now();
  await page.goto(`${server.origin}/`);
  await page.evaluate(() => window.orvaPage.ready);
  const s = await state();
  const shown = {
    ready: await page.evaluate(() => document.body.classList.contains('ready')),
    message: await page.locator('#message').isHidden(),
    version: await page.locator('#version').textContent(),
    canvas: await page.locator('#panel-canvas').evaluate((c) => [c.width, c.height]),
  };
  report(problems.length === 0, `page ready in ${Date.now() - started} ms, version ${s.version}, ` +
    `${problems.length} problems${problems.length ? ': ' + problems.join('; ') : ''}`);
  assert.deepEqual(problems, []);
  assert.ok(shown.ready, 'the page says it is ready');
  assert.ok(shown.message, 'no message shown');
  assert.equal(shown.version, s.version);
  assert.match(s.version, /^\d+\.\d+\.\d+$/);
  assert.ok(shown.canvas[0] > 0 && shown.canvas[1] > 0, 'the panel is drawn');
  assert.equal(s.status, 'Range 20Hz - 20.0KHz');
  assert.equal((await knob(frequency)).text, 'Range 20Hz - 20.0KHz');
});

test('the Frequency slider from the keyboard', async () => {
  await frequency.focus();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'frequency');
  // Key, then the knob (aria-valuenow, percent) it must leave; the status
  // must be the core's for that knob, and Home and End the closed ends.
  const table = [
    ['ArrowDown', 49],
    ['ArrowDown', 48],
    ['PageDown', 38],
    ['ArrowUp', 39],
    ['PageUp', 49],
    ['ArrowRight', 50],
    ['ArrowLeft', 49],
    ['Home', 0, 'Range 20Hz - 20Hz'],
    ['ArrowDown', 0, 'Range 20Hz - 20Hz'],
    ['End', 100, 'Range 20.0KHz - 20.0KHz'],
    ['PageUp', 100, 'Range 20.0KHz - 20.0KHz'],
  ];
  const failures = [];
  for (const [key, now, known] of table) {
    await page.keyboard.press(key);
    const got = await knob(frequency);
    const s = await state();
    const want = known ?? coreStatus([[FrequencyId, now / 100]]);
    const ok = got.now === now && got.text === want && s.status === want && Math.abs(s.frequency - now / 100) < 1e-6;
    report(ok, `key ${key}: knob ${got.now} (want ${now}), "${got.text}" (want "${want}")`);
    if (!ok) failures.push(`${key}: ${JSON.stringify(got)} state ${s.status}`);
  }
  // Resonance answers the same keys, its value as a percentage.
  await resonance.focus();
  await page.keyboard.press('PageUp');
  await page.keyboard.press('ArrowUp');
  const r = await knob(resonance);
  report(r.now === 11 && r.text === '11%', `Resonance PageUp, ArrowUp: ${r.now}, "${r.text}"`);
  if (r.now !== 11 || r.text !== '11%') failures.push(`resonance ${JSON.stringify(r)}`);
  assert.deepEqual(failures, []);
});

test('Reset re-centres, Extended widens the range', async () => {
  // Button, then the knobs and the text it must leave.
  const table = [
    ['Reset', { frequency: 0.5, resonance: 0, extended: false, status: 'Range 20Hz - 20.0KHz' }],
    ['Extended', { frequency: 0.5, resonance: 0, extended: true, status: 'Range 4Hz - 22.0KHz' }],
    ['End', { frequency: 1, resonance: 0, extended: true, status: 'Range 22.0KHz - 22.0KHz' }],
    ['Reset', { frequency: 0.5, resonance: 0, extended: true, status: 'Range 4Hz - 22.0KHz' }],
    ['Extended (Space)', { frequency: 0.5, resonance: 0, extended: false, status: 'Range 20Hz - 20.0KHz' }],
  ];
  const failures = [];
  for (const [what, want] of table) {
    if (what === 'Reset') await reset.click();
    else if (what === 'Extended') await extended.click();
    else if (what === 'End') { await frequency.focus(); await page.keyboard.press('End'); }
    else { await extended.focus(); await page.keyboard.press('Space'); }
    const s = await state();
    const got = { frequency: s.frequency, resonance: s.resonance, extended: s.extended, status: s.status };
    const pressed = await extended.getAttribute('aria-pressed');
    const ok = JSON.stringify(got) === JSON.stringify(want) && pressed === String(want.extended) &&
      (await knob(frequency)).text === want.status;
    report(ok, `${what}: "${got.status}", Frequency ${got.frequency}, Resonance ${got.resonance}, Extended ${pressed}`);
    if (!ok) failures.push(`${what}: ${JSON.stringify(got)} aria-pressed ${pressed}`);
  }
  assert.deepEqual(failures, []);
});

test('dragging the Frequency knob moves the band, its text and its curve', async () => {
  // Drag (pixels up; the knob takes 200 pixels for its range), then the knob.
  const table = [
    [-60, 80],
    [+20, 70],
    [+400, 0],
    [-100, 50],
  ];
  const failures = [];
  for (const [up, now] of table) {
    const before = { curve: await pixels('#response'), panel: await pixels('#panel-canvas'), s: await state() };
    const box = await frequency.boundingBox();
    const x = Math.round(box.x + box.width / 2);
    const y = Math.round(box.y + box.height / 2);
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let i = 1; i <= 5; i++) await page.mouse.move(x, y + (up * i) / 5);
    await page.mouse.up();
    const s = await state();
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const curve = await pixels('#response');
    const panel = await pixels('#panel-canvas');
    const got = await knob(frequency);
    const want = coreStatus([[FrequencyId, s.frequency]]);
    const ok = Math.abs(got.now - now) <= 0.5 && got.text === want && s.status === want &&
      s.status !== before.s.status && !curve.equals(before.curve) && !panel.equals(before.panel);
    report(ok, `drag ${up < 0 ? 'up' : 'down'} ${Math.abs(up)} px: knob ${before.s.frequency} -> ${s.frequency}, ` +
      `"${before.s.status}" -> "${s.status}", curve ${curve.equals(before.curve) ? 'unchanged' : 'redrawn'}, ` +
      `panel ${panel.equals(before.panel) ? 'unchanged' : 'redrawn'}`);
    if (!ok) failures.push(`${up}: ${JSON.stringify(got)} ${s.status}`);
  }
  assert.deepEqual(failures, []);
});

test('a track handed to the file input plays through the worklet, and its take exports with orva-host\'s bits', async () => {
  await tool(wavTool, ['make', trackFile, '--rate', String(trackRate), '--seconds', String(trackSeconds)]);
  await page.locator('#file').setInputFiles(trackFile);
  await page.waitForFunction((name) => window.orvaPage.state().track.name === name, path.basename(trackFile));
  const s = await state();
  assert.deepEqual(s.track, { name: 'track.wav', demo: false, sampleRate: trackRate,
    frames: trackRate * trackSeconds, channels: 2 });
  // Play it once through (no loop), turn the knobs while it plays.
  const loop = page.locator('#loop');
  if ((await loop.getAttribute('aria-pressed')) === 'true') await loop.click();
  await page.locator('#play').click();
  await page.waitForFunction(() => {
    const m = /scaleX\(([^)]*)\)/.exec(document.getElementById('meter-l').style.transform);
    return window.orvaPage.state().playing && m && Number(m[1]) > 0;
  }, null, { timeout: 10000 });
  const meter = await page.locator('#meter-l').evaluate((e) => e.style.transform);
  const time = await page.locator('#time').textContent();
  report(true, `${path.basename(trackFile)} plays: meter ${meter}, time ${time}`);

  await frequency.focus();
  for (const key of ['PageDown', 'PageDown', 'ArrowDown']) {
    await page.keyboard.press(key);
    await page.waitForTimeout(60);
  }
  await resonance.focus();
  await page.keyboard.press('PageUp');
  await page.waitForTimeout(60);
  await extended.click();
  await page.waitForTimeout(60);
  await reset.click();
  await page.waitForTimeout(60);
  await frequency.focus();
  await page.keyboard.press('End');
  // Every move must be back from the worklet before the pause.
  await page.waitForFunction(() => window.orvaPage.moves.length >= 8, null, { timeout: 5000 });
  await page.locator('#play').click(); // pause
  const played = await state();
  assert.equal(played.playing, false);
  const moves = await page.evaluate(() => window.orvaPage.moves);
  const frames = moves.map((m) => m.frame);
  report(moves.length >= 8 && frames.every((f) => f % 128 === 0 && f < trackRate * trackSeconds),
    `take: ${moves.length} moves recorded at frames ${frames.join(', ')}`);
  assert.ok(frames.every((f) => f % 128 === 0), 'the recorded moves are at quantum starts');
  assert.ok(frames.every((f) => f < trackRate * trackSeconds), 'the take stays inside the track');

  const result = await exportMatchesHost('take', null);
  report(result.ok, `export of the take against orva-host --block 128: ${result.verdict}`);
  assert.ok(result.ok, result.verdict);
  await page.locator('#stop').click();
});

test('the export of given moves has orva-host\'s bits', async () => {
  const moves = [
    { frame: 12800, id: FrequencyId, value: 0.2 },
    { frame: 12800, id: ResonanceId, value: 0.8 },
    { frame: 38400, id: ResetId, value: 1 },
    { frame: 38400, id: ResetId, value: 0 },
    { frame: 51200, id: ExtendedId, value: 1 },
    { frame: 76800, id: FrequencyId, value: 0.9 },
  ];
  const result = await exportMatchesHost('moves', moves);
  const format = wavFormat(result.bytes);
  report(result.ok, `export of ${moves.length} moves against orva-host --block 128: ${result.verdict}`);
  report(format.format === 3 && format.channels === 2 && format.bits === 32 && format.rate === trackRate,
    `exported WAV: format ${format.format}, ${format.channels} channels, ${format.bits} bits, ${format.rate} Hz`);
  assert.ok(result.ok, result.verdict);
  assert.deepEqual(format, { format: 3, channels: 2, rate: trackRate, bits: 32 });
  // And a list that is not moves is refused with a message.
  const refused = await page.evaluate(() => window.orvaPage.exportWav([{ frame: -1, id: 0, value: 0.5 }])
    .then(() => 'accepted', (error) => error.message));
  report(refused !== 'accepted', `a move at frame -1: ${refused}`);
  assert.notEqual(refused, 'accepted');
});

// The panel on the canvas, pixel for pixel, is what the editors draw:
// orva-skin-preview's picture for the same state at the same scale (the
// drawing core over the skin's 2x or 3x bake, built natively), one canvas
// pixel to one device pixel; and it is not the 1x panel enlarged.
test('the panel\'s pixels are the editors\' at 2x and 3x, one to one on the device', async () => {
  const cases = [
    ['3x at a pixel ratio of 1', { viewport: { width: 1280, height: 900 } }, 3],
    ['2x at a pixel ratio of 1', { viewport: { width: 480, height: 900 } }, 2],
    ['3x at a pixel ratio of 2', { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2 }, 3],
    ['2x at a pixel ratio of 2', { viewport: { width: 250, height: 700 }, deviceScaleFactor: 2 }, 2],
  ];
  const failures = [];
  for (const [what, options, scale] of cases) {
    const c = await browser.newContext(options);
    const p = await c.newPage();
    await p.goto(`${server.origin}/`);
    await p.evaluate(() => window.orvaPage.ready);
    // Frequency 0.3, Resonance 0.7, Extended on, the lamp lit, no pointer over it.
    await p.getByRole('slider', { name: 'Frequency' }).focus();
    for (let i = 0; i < 2; i++) await p.keyboard.press('PageDown');
    await p.getByRole('slider', { name: 'Resonance' }).focus();
    for (let i = 0; i < 7; i++) await p.keyboard.press('PageUp');
    await p.getByRole('button', { name: 'Extended range' }).focus();
    await p.keyboard.press('Space');
    await p.evaluate(() => document.activeElement.blur());
    await p.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const shown = await p.locator('#panel-canvas').evaluate((canvas) => ({
      width: canvas.width, height: canvas.height, cssWidth: canvas.getBoundingClientRect().width, dpr: window.devicePixelRatio,
      pixels: Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data),
    }));
    await c.close();
    const picture = path.join(work, `panel-preview-${scale}x.png`);
    await tool(previewTool, ['--scale', String(scale), '--frequency', '0.3', '--resonance', '0.7', '--extended', '--active', picture]);
    const editor = readPng(fs.readFileSync(picture));
    let differ = 0;
    for (let i = 0; i < editor.rgba.length; i++) if (editor.rgba[i] !== shown.pixels[i]) differ++;
    // The 1x panel enlarged would fill each scale x scale block with one colour.
    const one = readPng(fs.readFileSync(await (async () => {
      const file = path.join(work, 'panel-preview-1x.png');
      await tool(previewTool, ['--frequency', '0.3', '--resonance', '0.7', '--extended', '--active', file]);
      return file;
    })()));
    let blocks = 0;
    let mixed = 0;
    for (let by = 0; by < one.height; by++) {
      for (let bx = 0; bx < one.width; bx++) {
        blocks++;
        const first = 4 * (by * scale * shown.width + bx * scale);
        let same = true;
        for (let y = 0; y < scale && same; y++) {
          for (let x = 0; x < scale && same; x++) {
            const at = 4 * ((by * scale + y) * shown.width + bx * scale + x);
            for (let k = 0; k < 3; k++) if (shown.pixels[at + k] !== shown.pixels[first + k]) same = false;
          }
        }
        if (!same) mixed++;
      }
    }
    const oneToOne = Math.abs(shown.cssWidth * shown.dpr - shown.width) < 0.01;
    const ok = shown.width === 202 * scale && editor.width === shown.width && editor.height === shown.height &&
      differ === 0 && oneToOne && mixed > blocks / 20;
    report(ok, `${what}: canvas ${shown.width}x${shown.height} on ${shown.cssWidth} CSS px at ${shown.dpr}x ` +
      `(one to one: ${oneToOne}); against orva-skin-preview --scale ${scale}: ${differ} bytes differ; ` +
      `${mixed} of ${blocks} ${scale}x${scale} blocks hold more than one colour`);
    if (!ok) failures.push(what);
  }
  assert.deepEqual(failures, []);
});

// A float WAV's samples, interleaved, as their bits.
function wavBits(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (let at = 12; at + 8 <= bytes.length; at += 8 + view.getUint32(at + 4, true)) {
    if (bytes.subarray(at, at + 4).toString('latin1') === 'data') {
      const data = bytes.subarray(at + 8, at + 8 + view.getUint32(at + 4, true));
      return new Uint32Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength));
    }
  }
  throw new Error('no data chunk');
}

test('the lamp bypasses the effect: the input itself after the glide, the effect again after the glide back', async () => {
  const glide = 1024;
  const on = 12800;
  const off = 51200;
  const frames = trackRate * trackSeconds;
  const input = wavBits(fs.readFileSync(trackFile));
  const effect = [{ frame: 0, id: FrequencyId, value: 0.2 }, { frame: 0, id: ResonanceId, value: 0.7 }];
  const plain = wavBits(await exportToFile(page, path.join(work, 'bypass-plain.wav'), effect));
  const ab = wavBits(await exportToFile(page, path.join(work, 'bypass-ab.wav'),
    [...effect, { frame: on, id: BypassId, value: 1 }, { frame: off, id: BypassId, value: 0 }]));
  // The first frame in [from, to) whose bits differ, or -1.
  const differs = (a, b, from, to) => {
    for (let i = 2 * from; i < 2 * to; i++) if (a[i] !== b[i]) return i >> 1;
    return -1;
  };
  const checks = [
    [`frames 0 to ${on}: the effect`, differs(ab, plain, 0, on)],
    [`frames ${on + glide} to ${off}: the input`, differs(ab, input, on + glide, off)],
    [`frames ${off + glide} to ${frames}: the effect, as if never bypassed`, differs(ab, plain, off + glide, frames)],
  ];
  for (const [what, frame] of checks) report(frame < 0, `bypass ${what}: ${frame < 0 ? 'every bit' : `differs at frame ${frame}`}`);
  assert.deepEqual(checks.filter(([, frame]) => frame >= 0), []);
  assert.notEqual(differs(plain, input, on + glide, off), -1, 'the effect changes the track');

  // The lamp: a click bypasses (the lamp goes out), a second puts the
  // effect back; both are moves of the take.
  const lamp = page.getByRole('button', { name: 'Bypass' });
  await page.locator('#loop').click();
  await page.locator('#play').click();
  await page.waitForFunction(() => window.orvaPage.state().playing);
  // The skin lights the lamp under the mouse: the pixels are taken with
  // the mouse away.
  const drawn = async () => {
    await page.mouse.move(1, 1);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    return pixels('#panel-canvas');
  };
  const lit = await drawn();
  await lamp.click();
  const out = await drawn();
  const bypassed = { state: (await state()).bypass, pressed: await lamp.getAttribute('aria-pressed') };
  const axe = await axeViolations(page);
  await page.waitForTimeout(200);
  await lamp.click();
  await page.waitForFunction(() => window.orvaPage.moves.filter((m) => m.id === 4).length >= 2, null, { timeout: 5000 });
  const back = { state: (await state()).bypass, pressed: await lamp.getAttribute('aria-pressed') };
  const moves = (await page.evaluate(() => window.orvaPage.moves)).filter((m) => m.id === BypassId);
  await page.locator('#stop').click();
  await page.locator('#loop').click();
  const ok = bypassed.state && bypassed.pressed === 'true' && !out.equals(lit) && !back.state && back.pressed === 'false' &&
    moves.map((m) => m.value).join() === '1,0' && axe.length === 0;
  report(ok, `lamp clicked: bypass ${bypassed.state} (aria-pressed ${bypassed.pressed}), lamp ${out.equals(lit) ? 'unchanged' : 'out'}; ` +
    `again: bypass ${back.state}; take moves ${moves.map((m) => `${m.value}@${m.frame}`).join(', ')}; axe ${axe.length ? axe.join('; ') : 'clean'}`);
  assert.ok(ok);
});

test('an audio output the browser holds is said, and Resume audio starts it again', async () => {
  await page.locator('#play').click();
  await page.waitForFunction(() => window.orvaPage.state().playing && window.orvaPage.state().audio === 'running');
  // As the system would take the device: the context suspended under the page.
  await page.evaluate(() => window.orvaPage.audioContext.suspend());
  const held = page.locator('#held');
  await held.waitFor({ state: 'visible', timeout: 5000 });
  const first = await page.locator('#time').textContent();
  await page.waitForTimeout(400);
  const second = await page.locator('#time').textContent();
  const text = await page.locator('#held-text').textContent();
  const axe = await axeViolations(page);
  await page.screenshot({ path: path.join(work, 'web-page-held.png') });
  await page.getByRole('button', { name: 'Resume audio' }).click();
  await held.waitFor({ state: 'hidden', timeout: 5000 });
  await page.waitForTimeout(400);
  const third = await page.locator('#time').textContent();
  const s = await state();
  // Paused inside the take, Play shows Resume and is called so.
  await page.locator('#play').click();
  const resume = await page.getByRole('button', { name: 'Resume', exact: true }).isVisible();
  const paused = await axeViolations(page);
  await page.locator('#stop').click();
  const ok = first === second && /held/.test(text) && axe.length === 0 && s.audio === 'running' && third !== second &&
    resume && paused.length === 0;
  report(ok, `held: "${text}", clock ${first} then ${second}; axe ${axe.length ? axe.join('; ') : 'clean'}; ` +
    `after Resume audio: ${s.audio}, clock ${third}; paused, a button named Resume: ${resume}, ` +
    `axe ${paused.length ? paused.join('; ') : 'clean'}`);
  assert.ok(ok);
});

test('the download links name the files the release writes, beside the page, and the README', async () => {
  const root = path.resolve(import.meta.dirname ?? path.dirname(new URL(import.meta.url).pathname), '../../..');
  const version = (await state()).version;
  const names = fs.readFileSync(path.join(root, 'packaging/release-files.txt'), 'utf8').split('\n')
    .filter((line) => /^[a-z]+ /.test(line)).map((line) => line.split(' ')[1].replaceAll('@VERSION@', version));
  const links = await page.locator('.get a').evaluateAll((as) => as.map((a) => ({
    href: a.getAttribute('href'), text: a.textContent, download: a.hasAttribute('download'), url: a.href })));
  const failures = [];
  for (const name of names) {
    const link = links.find((l) => l.href === name);
    const ok = link && link.text === name && link.download && link.url === new URL(name, `${server.origin}/`).href;
    report(ok, `a download link to ${name}${link ? ` (${link.url})` : ': missing'}`);
    if (!ok) failures.push(name);
  }
  const readme = links.find((l) => l.href === 'README.md');
  const response = readme ? await page.request.get(readme.url) : null;
  const body = response ? await response.text() : '';
  const ok = response && response.ok() && /^## Install$/m.test(body);
  report(ok, `the install instructions: ${readme ? readme.url : 'no link'} ${response ? response.status() : ''}, with its Install section`);
  if (!ok) failures.push('README.md');
  assert.deepEqual(failures, []);
  assert.deepEqual(await axeViolations(page), []);
});

// The audio output while a knob is dragged for three seconds: no underrun,
// by Chromium's own count (AudioContext.playbackStats).
test('dragging a knob while the track plays: no underrun', async () => {
  const loop = page.locator('#loop');
  const looped = (await loop.getAttribute('aria-pressed')) === 'true';
  if (!looped) await loop.click();
  await page.locator('#play').click();
  await page.waitForFunction(() => window.orvaPage.state().audio === 'running');
  const stats = () => page.evaluate(() => {
    const s = window.orvaPage.audioContext.playbackStats;
    return s ? { events: s.underrunEvents, underrun: s.underrunDuration, total: s.totalDuration } : null;
  });
  const before = await stats();
  const box = await frequency.boundingBox();
  const x = Math.round(box.x + box.width / 2);
  const y = Math.round(box.y + box.height / 2);
  await page.mouse.move(x, y);
  await page.mouse.down();
  let moves = 0;
  for (const started = Date.now(); Date.now() - started < 3000; moves++) await page.mouse.move(x, y + 80 * Math.sin(moves / 10));
  await page.mouse.up();
  const after = await stats();
  await page.locator('#stop').click();
  if (!looped) await loop.click();
  if (!before) {
    report(true, `${moves} pointer moves in 3 s; this Chromium has no playbackStats to count underruns`);
    return;
  }
  const events = after.events - before.events;
  const played = after.total - before.total;
  report(events === 0, `${moves} pointer moves in 3 s, ${played.toFixed(2)} s played: ${events} underruns ` +
    `(${((after.underrun - before.underrun) * 1000).toFixed(1)} ms)`);
  assert.equal(events, 0);
  assert.ok(played > 2);
});

test('no console error or failed request during the session', () => {
  report(problems.length === 0, `${problems.length} problems${problems.length ? ': ' + problems.join('; ') : ''}`);
  assert.deepEqual(problems, []);
});

// Once the page has been loaded, a reload works with the network gone.
test('a reload works offline once the page has been loaded', async () => {
  const c = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const p = await c.newPage();
  const trouble = watch(p);
  await p.goto(`${server.origin}/`);
  await p.evaluate(() => window.orvaPage.ready);
  await p.evaluate(() => navigator.serviceWorker.ready);
  await p.waitForFunction(() => navigator.serviceWorker.controller !== null);
  await c.setOffline(true);
  await p.reload();
  await p.evaluate(() => window.orvaPage.ready);
  const s = await p.evaluate(() => window.orvaPage.state());
  const shown = await p.locator('#panel-canvas').evaluate((canvas) => canvas.width);
  // The worklet's script comes from the cache too: the track plays.
  await p.locator('#play').click();
  await p.waitForFunction(() => window.orvaPage.state().playing && window.orvaPage.state().audio === 'running', null, { timeout: 5000 });
  await p.waitForFunction(() => Number(/scaleX\(([^)]*)\)/.exec(document.getElementById('meter-l').style.transform)?.[1]) > 0,
    null, { timeout: 5000 });
  await p.locator('#stop').click();
  await c.setOffline(false);
  await c.close();
  const ok = s.status === 'Range 20Hz - 20.0KHz' && shown > 0 && trouble.length === 0;
  report(ok, `offline reload: ready, "${s.status}", panel ${shown} px wide, the demo loop plays` +
    `${trouble.length ? ', ' + trouble.join('; ') : ''}`);
  assert.ok(ok);
});

// What moves the layout while the page starts: the layout shifts the
// browser reports, summed as the Cumulative Layout Shift score sums them.
const layoutShiftWatch = () => {
  window.layoutShift = 0;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) if (!entry.hadRecentInput) window.layoutShift += entry.value;
  }).observe({ type: 'layout-shift', buffered: true });
};

test('at four screen sizes: screenshots, no layout shift, axe clean; on the phone a swipe on the panel scrolls', async () => {
  const failures = [];
  for (const [name, options] of screens) {
    const c = await browser.newContext(options);
    const p = await c.newPage();
    const trouble = watch(p);
    await p.addInitScript(layoutShiftWatch);
    await p.goto(`${server.origin}/`);
    await p.evaluate(() => window.orvaPage.ready);
    await p.waitForTimeout(500);
    const shift = await p.evaluate(() => window.layoutShift);
    // A low-pass half closed with some resonance: a curve worth showing.
    const f = p.getByRole('slider', { name: 'Frequency' });
    const r = p.getByRole('slider', { name: 'Resonance' });
    if (options.hasTouch) {
      // A tap on Extended works as a click does.
      await p.getByRole('button', { name: 'Extended range' }).tap();
      const on = await p.evaluate(() => window.orvaPage.state().extended);
      await p.getByRole('button', { name: 'Extended range' }).tap();
      report(on, `${name}: a tap on Extended switches it on`);
      if (!on) failures.push(`${name}: tap`);
    }
    await f.focus();
    for (let i = 0; i < 2; i++) await p.keyboard.press('PageDown');
    await r.focus();
    for (let i = 0; i < 5; i++) await p.keyboard.press('PageUp');
    await p.evaluate(() => document.activeElement.blur());
    await p.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const file = path.join(work, `web-page-${name}.png`);
    await p.screenshot({ path: file });
    await p.screenshot({ path: path.join(work, `web-page-${name}-full.png`), fullPage: true });
    const overflow = await p.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    const axe = await axeViolations(p);
    const ok = overflow <= 0 && trouble.length === 0 && shift < 0.1 && axe.length === 0;
    report(ok, `${name} screenshot ${file}: horizontal overflow ${overflow} px, layout shift ${shift.toFixed(4)}, ` +
      `axe ${axe.length ? axe.join('; ') : 'clean'}${trouble.length ? ', ' + trouble.join('; ') : ''}`);
    if (!ok) failures.push(`${name}: overflow ${overflow}, shift ${shift}, ${axe.join('; ')} ${trouble.join('; ')}`);

    if (options.hasTouch) {
      // Swipes up from a place on the panel: off the knobs the page
      // scrolls; on a knob the knob turns and the page stays.
      const cdp = await c.newCDPSession(p);
      const panel = await p.locator('#panel').boundingBox();
      const knob = await f.boundingBox();
      const swipes = [
        ['the title bar', panel.x + panel.width / 2, panel.y + panel.height * 0.08, true],
        ['the status line', panel.x + panel.width / 2, panel.y + panel.height * 0.9, true],
        ['the Frequency knob', knob.x + knob.width / 2, knob.y + knob.height / 2, false],
      ];
      for (const [where, x, y, scrolls] of swipes) {
        await p.evaluate(() => window.scrollTo(0, 0));
        const top = await p.locator('#panel').boundingBox();
        const dx = x - panel.x;
        const dy = y - panel.y;
        const before = await p.evaluate(() => ({ y: window.scrollY, f: window.orvaPage.state().frequency }));
        // A finger put down there and drawn up 120 px in ten moves.
        const at = (up) => [{ x: Math.round(top.x + dx), y: Math.round(top.y + dy - up) }];
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at(0) });
        for (let i = 1; i <= 10; i++) await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: at(12 * i) });
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
        await p.waitForTimeout(300);
        const after = await p.evaluate(() => ({ y: window.scrollY, f: window.orvaPage.state().frequency }));
        const good = scrolls ? after.y > before.y : after.y === before.y && after.f !== before.f;
        report(good, `${name}: a swipe from ${where}: page scrolled ${after.y - before.y} px, Frequency ${before.f} -> ${after.f}`);
        if (!good) failures.push(`${name}: swipe from ${where}`);
      }
    }
    await c.close();
  }
  assert.deepEqual(failures, []);
});
