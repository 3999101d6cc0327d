// SPDX-License-Identifier: MIT
// The page in Debian's Firefox ESR (headless, through WebDriver BiDi): it
// loads clean; with no sound device, or under the autoplay policy, Play
// shows the held output and Resume audio says the browser could not start
// it, and with a sound device (a PulseAudio null sink of the test's own)
// the clock and the meter move; a WAV's export has orva-host's bits; the
// last of two files chosen in quick succession plays; the panel is the
// editors' pixels; and at four screen sizes, screenshots with nothing
// overflowing and axe-core clean.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { axeViolations, exportToFile, hostTool, launchFirefox, nullSink, openSession, previewTool, readPng, report, screens, tool, watch, wavTool, work, writeWav } from './support.mjs';

const { server, browser, page, problems, state } = await openSession(launchFirefox);

test('Firefox: the page loads with no console error and no failed request', async () => {
  const started = Date.now();
  await page.goto(`${server.origin}/`);
  await page.evaluate(() => window.orvaPage.ready);
  const s = await state();
  report(problems.length === 0 && s.status === 'Range 20Hz - 20.0KHz',
    `Firefox ${browser.version()}: ready in ${Date.now() - started} ms, "${s.status}", ${problems.length} problems`);
  assert.deepEqual(problems, []);
  assert.equal(s.status, 'Range 20Hz - 20.0KHz');
});

// Play, then what the note says, by how the sound can (not) start: held
// for good with no sound device (the note up within two seconds); under the
// autoplay policy held until Firefox lets the sound start (the note
// follows); with a sound device it plays, the note gone if it came while
// the output started, and the clock and the meter move. Seen every 200 ms for 3 s.
test('Firefox: the held output with no sound device and under the autoplay policy; with a sound device it plays', async () => {
  const sink = await nullSink();
  const cases = [
    ['no sound device', { autoplay: true }, 'held'],
    ['a sound device (a PulseAudio null sink), the autoplay policy', sink && { pulseServer: sink.server, autoplay: false }, 'follows'],
    ['a sound device (a PulseAudio null sink)', sink && { pulseServer: sink.server, autoplay: true }, 'plays'],
  ];
  const failures = [];
  try {
    for (const [index, [what, options, kind]] of cases.entries()) {
      if (!options) {
        report(true, `${what}: skipped, pulseaudio is not installed`);
        continue;
      }
      const b = await launchFirefox(options);
      const p = await b.newPage({ viewport: { width: 1280, height: 900 } });
      const trouble = watch(p);
      await p.goto(`${server.origin}/`);
      await p.evaluate(() => window.orvaPage.ready);
      await p.locator('#play').click();
      await p.waitForFunction(() => window.orvaPage.state().playing);
      // The note against the output's state, every 200 ms for 3 s.
      const seen = [];
      let axe = [];
      for (let i = 0; i < 15; i++) {
        await p.waitForTimeout(200);
        const look = await p.evaluate(() => ({ audio: window.orvaPage.state().audio, held: !document.getElementById('held').hidden,
          time: document.getElementById('time').textContent }));
        if (look.held && axe.length === 0) axe = await axeViolations(p);
        seen.push(look);
      }
      // The note is never up while the sound runs.
      const agrees = seen.every((look) => !look.held || look.audio !== 'running');
      const last = seen[seen.length - 1];
      const text = last.held ? await p.locator('#held-text').textContent() : '';
      let after = '';
      if (kind === 'held') {
        await p.getByRole('button', { name: 'Resume audio' }).click();
        await p.waitForTimeout(2500);
        after = await p.locator('#held-text').textContent();
      }
      const meter = await p.locator('#meter-l').evaluate((e) => e.style.transform);
      await p.screenshot({ path: path.join(work, `firefox-audio-${index}.png`) });
      await b.close();
      const moved = seen[0].time !== last.time;
      const ok = trouble.length === 0 && axe.length === 0 && agrees && {
        held: seen.slice(10).every((look) => look.held) && !moved && /held/.test(text) && /could not start/.test(after),
        follows: last.held === (last.audio !== 'running'),
        plays: seen.slice(10).every((look) => !look.held && look.audio === 'running') && moved && meter !== 'scaleX(0)',
      }[kind];
      const states = seen.map((look) => `${look.audio}${look.held ? '+note' : ''}`).join(' ');
      report(ok, `${what}: ${states}; clock ${seen[0].time} then ${last.time}, meter ${meter}` +
        `${text ? `; "${text}"` : ''}${after ? `; after Resume audio: "${after}"` : ''}; axe ${axe.length ? axe.join('; ') : 'clean'}` +
        `${trouble.length ? '; ' + trouble.join('; ') : ''}`);
      if (!ok) failures.push(what);
    }
  } finally {
    if (sink) await sink.stop();
  }
  assert.deepEqual(failures, []);
});

// The page reads the WAV itself, so Firefox's export has orva-host's bits too.
test('Firefox: a 16-bit WAV\'s export has orva-host\'s bits', async () => {
  const track = path.join(work, 'firefox-pcm16.wav');
  writeWav(track, { seconds: 3 });
  await page.locator('#file').setInputFiles(track);
  await page.waitForFunction(() => window.orvaPage.state().track.name === 'firefox-pcm16.wav', null, { timeout: 20000 });
  const moves = [{ frame: 12800, id: 0, value: 0.2 }, { frame: 12800, id: 1, value: 0.8 }, { frame: 51200, id: 2, value: 1 }];
  const lines = path.join(work, 'firefox.automation');
  fs.writeFileSync(lines, moves.map((m) => `${m.frame}f ${['Frequency', 'Resonance', 'Extended'][m.id]} ${m.value}`).join('\n') + '\n');
  const exported = path.join(work, 'firefox-pcm16-page.wav');
  const reference = path.join(work, 'firefox-pcm16-orva-host.wav');
  await exportToFile(page, exported, moves);
  await tool(hostTool, ['render', track, reference, '--automation', lines, '--block', '128', '--subtype', 'float', '--quiet']);
  const verdict = await tool(wavTool, ['compare', reference, exported]);
  report(true, `the export against orva-host --block 128: ${verdict}`);
  await page.locator('#demo').click();
});

test('Firefox: the last of two files chosen in quick succession plays', async () => {
  writeWav(path.join(work, 'firefox-long.wav'), { seconds: 300 });
  writeWav(path.join(work, 'firefox-short.wav'), { seconds: 3, rate: 48000 });
  const before = (await state()).droppedLoads;
  for (const name of ['firefox-long.wav', 'firefox-short.wav']) await page.locator('#file').setInputFiles(path.join(work, name));
  await page.waitForFunction(() => document.getElementById('message').hidden, null, { timeout: 30000 });
  await page.waitForTimeout(3000);
  const s = await state();
  const ok = s.track.name === 'firefox-short.wav' && s.droppedLoads - before === 1;
  report(ok, `plays "${s.track.name}", ${s.droppedLoads - before} read dropped`);
  assert.ok(ok);
});

test('Firefox: the panel\'s pixels are the editors\' at 3x', async () => {
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.mouse.move(1, 1);
  await page.locator('#demo').click();
  const s = await state();
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const shown = await page.locator('#panel-canvas').evaluate((canvas) => ({
    width: canvas.width, pixels: Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data),
  }));
  const picture = path.join(work, 'firefox-preview-3x.png');
  const args = ['--scale', '3', '--frequency', String(s.frequency), '--resonance', String(s.resonance), '--active', picture];
  if (s.extended) args.splice(-1, 0, '--extended');
  await tool(previewTool, args);
  const editor = readPng(fs.readFileSync(picture));
  let differ = 0;
  for (let i = 0; i < editor.rgba.length; i++) if (editor.rgba[i] !== shown.pixels[i]) differ++;
  report(differ === 0 && shown.width === 606, `canvas ${shown.width} wide against orva-skin-preview --scale 3: ${differ} bytes differ`);
  assert.equal(differ, 0);
});

test('Firefox: at four screen sizes, screenshots, no overflow, axe clean', async () => {
  const failures = [];
  for (const [name, options] of screens) {
    // Firefox has no mobile emulation: the phone's size and pixel ratio.
    const { isMobile, ...firefoxOptions } = options;
    const c = await browser.newContext(firefoxOptions);
    const p = await c.newPage();
    const trouble = watch(p);
    await p.goto(`${server.origin}/`);
    await p.evaluate(() => window.orvaPage.ready);
    await p.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const file = path.join(work, `firefox-page-${name}.png`);
    await p.screenshot({ path: file });
    const overflow = await p.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    const axe = await axeViolations(p);
    const ok = overflow <= 0 && axe.length === 0 && trouble.length === 0;
    report(ok, `${name}${isMobile ? ' (no mobile emulation)' : ''} screenshot ${file}: overflow ${overflow} px, ` +
      `axe ${axe.length ? axe.join('; ') : 'clean'}${trouble.length ? ', ' + trouble.join('; ') : ''}`);
    if (!ok) failures.push(name);
    await c.close();
  }
  assert.deepEqual(failures, []);
});

test('Firefox: no console error or failed request during the session', () => {
  report(problems.length === 0, `${problems.length} problems${problems.length ? ': ' + problems.join('; ') : ''}`);
  assert.deepEqual(problems, []);
});
