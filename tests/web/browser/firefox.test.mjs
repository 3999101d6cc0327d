// SPDX-License-Identifier: MIT
// The page in Debian's Firefox ESR (headless, through WebDriver BiDi): it
// loads clean; with no sound device to play on (none here) Play shows the
// held output and Resume audio says the browser could not start it; the
// last of two files chosen in quick succession plays; the panel is the
// editors' pixels; and at four screen sizes, screenshots with nothing
// overflowing and axe-core clean.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { axeViolations, launchFirefox, previewTool, readPng, report, screens, serve, site, tool, watch, work, writeWav } from './support.mjs';

const server = await serve(site);
const browser = await launchFirefox();
after(async () => {
  await browser.close();
  await server.close();
});
const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
const page = await context.newPage();
const problems = watch(page);
const state = () => page.evaluate(() => window.orvaPage.state());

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

test('Firefox: with no sound device, Play shows the held output and Resume audio says it could not start', async () => {
  await page.locator('#play').click();
  await page.waitForFunction(() => window.orvaPage.state().playing);
  const s = await state();
  if (s.audio === 'running') {
    report(true, 'Firefox plays here (a sound device is there): the held output is not shown, as it should not be');
    assert.ok(await page.locator('#held').isHidden());
    await page.locator('#stop').click();
    return;
  }
  await page.locator('#held').waitFor({ state: 'visible', timeout: 5000 });
  const held = await page.locator('#held-text').textContent();
  const axe = await axeViolations(page);
  await page.getByRole('button', { name: 'Resume audio' }).click();
  await page.waitForFunction(() => /could not start/.test(document.getElementById('held-text').textContent), null, { timeout: 5000 });
  const after = await page.locator('#held-text').textContent();
  await page.screenshot({ path: path.join(work, 'firefox-held.png') });
  await page.locator('#stop').click();
  const hidden = await page.locator('#held').isHidden();
  const ok = /held/.test(held) && /could not start/.test(after) && axe.length === 0 && hidden;
  report(ok, `audio ${s.audio}: "${held}"; after Resume audio: "${after}"; axe ${axe.length ? axe.join('; ') : 'clean'}; ` +
    `hidden after Stop: ${hidden}`);
  assert.ok(ok);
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
