// SPDX-License-Identifier: MIT
// Tracks as a person opens them, in Debian's Chromium: the last file chosen
// wins over a longer one still decoding; a file that is empty, not audio
// or too long for the tab says so (the too long ones from their header,
// before anything is decoded); a ten-minute file is held once, as 32-bit
// floats, while it loads, plays and exports; and WAV and AIFF tracks,
// which the page reads itself, export with orva-host's bits.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { axeViolations, browserMemory, compareWavs, exportToFile, hostTool, launch, openSession, peakMemory, report, tool, work, writeWav } from './support.mjs';

const { server, page, problems, state } = await openSession(launch);
await page.goto(`${server.origin}/`);
await page.evaluate(() => window.orvaPage.ready);

const message = async () => ((await page.locator('#message').isVisible()) ? page.locator('#message').textContent() : '');
const file = (name) => path.join(work, name);
const MB = 2 ** 20;

// The tracks: ten minutes (106 MB as 16-bit WAV, 212 MB as the page holds
// it), four seconds, and the ten minutes as FLAC where ffmpeg is there.
const longSeconds = 600;
const long = writeWav(file('ten-minutes.wav'), { seconds: longSeconds });
writeWav(file('four-seconds.wav'), { seconds: 4, rate: 48000 });
fs.writeFileSync(file('not-audio.mp3'), Buffer.from('This is a text file, not an MP3.\n'.repeat(40)));
fs.writeFileSync(file('empty.wav'), Buffer.alloc(0));
let haveFlac = true;
try {
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', file('ten-minutes.wav'), '-c:a', 'flac', file('ten-minutes.flac')]);
} catch {
  haveFlac = false;
}
const heldBytes = long.frames * 2 * 4;

// Back to the demo loop, where a track is open.
async function demo() {
  if (await page.locator('#demo').isVisible()) await page.locator('#demo').click();
}

// Chooses `names` in the file input one right after the other, as a person
// picking again before the first has loaded.
async function choose(...names) {
  for (const name of names) await page.locator('#file').setInputFiles(file(name));
}

// Waits until no "Reading" note is up and the page has been quiet for a
// moment: every decode that was started has finished or been dropped.
async function settle(ms) {
  await page.waitForFunction(() => !/^Reading/.test(document.getElementById('message').textContent) ||
    document.getElementById('message').hidden, null, { timeout: 60000 });
  await page.waitForTimeout(ms);
}

test('the last file chosen wins over an earlier one still decoding', async () => {
  // How long the ten minutes take alone: the wait after each pair.
  const started = Date.now();
  await choose('ten-minutes.wav');
  await page.waitForFunction(() => window.orvaPage.state().track.name === 'ten-minutes.wav', null, { timeout: 60000 });
  const alone = Date.now() - started;
  report(true, `ten-minutes.wav (${Math.round(long.bytes / MB)} MB) alone loads in ${alone} ms`);
  await demo();

  // The files, then the track that must play, the note that must show, and
  // how many reads must have been dropped for finishing after a later
  // choice (null: either, as it falls).
  const cases = [
    ['a 10-minute WAV, then a 4-second WAV', ['ten-minutes.wav', 'four-seconds.wav'], 'four-seconds.wav', null, 1],
    ['a 10-minute FLAC, then a 4-second WAV', ['ten-minutes.flac', 'four-seconds.wav'], 'four-seconds.wav', null, 1],
    ['a 10-minute WAV, then a file that is not audio', ['ten-minutes.wav', 'not-audio.mp3'], 'Demo loop', /not-audio\.mp3/, 1],
    ['a file that is not audio, then a 4-second WAV', ['not-audio.mp3', 'four-seconds.wav'], 'four-seconds.wav', null, null],
  ];
  const failures = [];
  for (const [what, names, want, says, drops] of cases) {
    if (names.some((name) => name.endsWith('.flac')) && !haveFlac) {
      report(true, `${what}: skipped, ffmpeg made no FLAC`);
      continue;
    }
    await demo();
    const before = (await state()).droppedLoads;
    await choose(...names);
    await settle(Math.max(3000, 3 * alone));
    const s = await state();
    const shown = await message();
    const dropped = s.droppedLoads - before;
    const ok = s.track.name === want && (says ? says.test(shown) : shown === '') && (drops === null || dropped === drops);
    report(ok, `${what}: plays "${s.track.name}" (want "${want}"), ${dropped} read dropped, note "${shown}"`);
    if (!ok) failures.push(`${what}: ${s.track.name}, ${dropped} dropped, "${shown}"`);
    if (shown) await page.locator('#message').click();
  }
  assert.deepEqual(failures, []);

  // And it keeps playing that file, with the moves made on it.
  await choose('ten-minutes.wav', 'four-seconds.wav');
  await page.locator('#play').click();
  await page.getByRole('slider', { name: 'Frequency' }).focus();
  await page.keyboard.press('PageDown');
  await settle(Math.max(5000, 3 * alone));
  const s = await state();
  const moves = await page.evaluate(() => window.orvaPage.moves.length);
  const time = await page.locator('#time').textContent();
  report(s.track.name === 'four-seconds.wav' && s.playing && moves > 0,
    `5 s after: "${s.track.name}", playing ${s.playing}, ${moves} moves kept, clock ${time}`);
  assert.equal(s.track.name, 'four-seconds.wav');
  assert.ok(s.playing);
  assert.ok(moves > 0);
  await page.locator('#stop').click();
});

test('an empty file, a file that is not audio, and tracks too long for the tab say so', async () => {
  // Too long, from the header alone: a WAV of four hours (a sparse file:
  // its length is real, its bytes take no room), and a FLAC whose header
  // says three hours and holds nothing more.
  const hours = 4;
  const sparse = file('four-hours.wav');
  const frames = 44100 * 3600 * hours;
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'latin1');
  header.writeUInt32LE(36 + frames * 4, 4);
  header.write('WAVEfmt ', 8, 'latin1');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(2, 22);
  header.writeUInt32LE(44100, 24);
  header.writeUInt32LE(44100 * 4, 28);
  header.writeUInt16LE(4, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36, 'latin1');
  header.writeUInt32LE(frames * 4, 40);
  fs.writeFileSync(sparse, header);
  fs.truncateSync(sparse, 44 + frames * 4);
  const flac = Buffer.alloc(8 + 34);
  flac.write('fLaC', 0, 'latin1');
  flac.writeUInt32BE(0x80 * 2 ** 24 + 34, 4); // the last block: STREAMINFO, 34 bytes
  const samples = 48000 * 3 * 3600;
  const d = 8;
  flac.writeUInt16BE(4096, d);
  flac.writeUInt16BE(4096, d + 2);
  flac[d + 10] = (48000 >> 12) & 0xff;
  flac[d + 11] = (48000 >> 4) & 0xff;
  flac[d + 12] = ((48000 & 0xf) << 4) | (1 << 1) | 0; // two channels, 16 bits
  flac[d + 13] = (15 << 4) | Math.floor(samples / 2 ** 32);
  flac.writeUInt32BE(samples % 2 ** 32, d + 14);
  fs.writeFileSync(file('three-hours.flac'), flac);

  const cases = [
    ['empty.wav', /"empty\.wav" is empty/],
    ['not-audio.mp3', /"not-audio\.mp3" cannot be decoded as audio/],
    ['four-hours.wav', /"four-hours\.wav" is too long for the page: 4 h 00 min at 44\.1 kHz takes \d+ MB, and the page has room for \d+ MB, 1 h \d\d min at that rate\. orva-host renders a track of any length/],
    ['three-hours.flac', /"three-hours\.flac" is too long for the page: 3 h 00 min at 48 kHz/],
  ];
  const failures = [];
  await demo();
  for (const [name, want] of cases) {
    const { peak, result: before } = await peakMemory(async () => {
      const before = browserMemory();
      await choose(name);
      await page.waitForFunction(() => !/^Reading/.test(document.getElementById('message').textContent), null, { timeout: 20000 });
      return before;
    });
    const shown = await message();
    const s = await state();
    const axe = await axeViolations(page);
    const rise = (peak - before) / MB;
    const ok = want.test(shown) && s.track.demo && rise < 32 && axe.length === 0;
    report(ok, `${name} (${Math.round(fs.statSync(file(name)).size / MB)} MB): "${shown}"; ` +
      `still the demo loop: ${s.track.demo}; memory +${rise.toFixed(0)} MB at most; axe: ${axe.length ? axe.join('; ') : 'clean'}`);
    if (!ok) failures.push(`${name}: "${shown}", +${rise.toFixed(0)} MB, ${axe.join('; ')}`);
    await page.locator('#message').click();
  }
  fs.rmSync(sparse);
  assert.deepEqual(failures, []);
});

test('a ten-minute track is held once, as 32-bit floats, while it loads, plays and exports', async () => {
  await demo();
  await page.waitForTimeout(500);
  const base = browserMemory();
  const load = await peakMemory(async () => {
    await choose('ten-minutes.wav');
    await page.waitForFunction(() => window.orvaPage.state().track.name === 'ten-minutes.wav', null, { timeout: 60000 });
  });
  await page.waitForTimeout(500);
  const loaded = browserMemory();
  const play = await peakMemory(async () => {
    await page.locator('#play').click();
    await page.waitForTimeout(2000);
    await page.locator('#stop').click();
  });
  const exported = await peakMemory(() => page.evaluate(async () => {
    const started = performance.now();
    const wav = await window.orvaPage.exportWav([{ frame: 44100 * 60, id: 0, value: 0.3 }]);
    return { size: wav.size, ms: performance.now() - started };
  }));
  const rise = (bytes) => `${Math.round((bytes - base) / MB)} MB`;
  const figures = `held ${Math.round(heldBytes / MB)} MB as floats; memory over the demo's: loading peaks at ` +
    `${rise(load.peak)}, loaded ${rise(loaded)}, playing ${rise(play.peak)}, exporting ` +
    `(${Math.round(exported.result.size / MB)} MB of WAV in ${Math.round(exported.result.ms)} ms) ${rise(exported.peak)}`;
  // Held once, with at most `slack` more: the pieces read and rendered on
  // the way (4 MB each) are garbage the collector takes in its own time.
  // The export holds its WAV once more, in the Blob.
  const slack = 96 * MB;
  const ok = load.peak - base < heldBytes + slack && play.peak - base < heldBytes + slack &&
    exported.peak - base < heldBytes + exported.result.size + slack &&
    exported.result.size === 58 + long.frames * 8;
  report(ok, `ten-minutes.wav: ${figures}`);
  assert.ok(ok, figures);
});

// The export of a track the page reads itself against orva-host reading
// the same file (libsndfile), both writing floats.
test('WAV and AIFF tracks export with orva-host\'s bits', async () => {
  const moves = [
    { frame: 12800, id: 0, value: 0.2 },
    { frame: 12800, id: 1, value: 0.8 },
    { frame: 51200, id: 2, value: 1 },
    { frame: 76800, id: 0, value: 0.9 },
  ];
  const lines = file('tracks.automation');
  fs.writeFileSync(lines, moves.map((m) => `${m.frame}f ${['Frequency', 'Resonance', 'Extended'][m.id]} ${m.value}`).join('\n') + '\n');
  writeWav(file('pcm16.wav'), { seconds: 3, bits: 16 });
  writeWav(file('pcm24.wav'), { seconds: 3, bits: 24, rate: 48000 });
  let haveAiff = true;
  try {
    execFileSync('sox', [file('pcm16.wav'), file('pcm16.aiff')]);
  } catch {
    haveAiff = false;
  }
  const failures = [];
  for (const name of ['pcm16.wav', 'pcm24.wav', 'pcm16.aiff']) {
    if (name.endsWith('.aiff') && !haveAiff) {
      report(true, `${name}: skipped, sox made no AIFF`);
      continue;
    }
    await choose(name);
    await page.waitForFunction((n) => window.orvaPage.state().track.name === n, name, { timeout: 20000 });
    const exported = file(`${name}-page.wav`);
    const reference = file(`${name}-orva-host.wav`);
    await exportToFile(page, exported, moves);
    await tool(hostTool, ['render', file(name), reference, '--automation', lines, '--block', '128', '--subtype', 'float', '--quiet']);
    const { verdict, ok } = await compareWavs(reference, exported);
    report(ok, `${name}: the export against orva-host --block 128: ${verdict}`);
    if (!ok) failures.push(`${name}: ${verdict}`);
  }
  assert.deepEqual(failures, []);
});

test('no console error or failed request while tracks were opened', () => {
  report(problems.length === 0, `${problems.length} problems${problems.length ? ': ' + problems.join('; ') : ''}`);
  assert.deepEqual(problems, []);
});
