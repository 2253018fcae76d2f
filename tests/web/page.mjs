#!/usr/bin/env node
// The page in Debian's chromium (headless, driven by playwright-core): the
// banner in the console panel, the calibration by clicking its three
// targets, two pads and a key and what the canvas shows, audio samples
// reaching the worklet, screenshot and recording, a firmware ELF and a WAV
// opened from files (and bad ones, with the command line's messages), a
// picture dropped on the page, and pasted scenarios with the headless
// runner's exit codes.
//   node page.mjs NODE_MODULES SITE_DIR NATIVE_BUILD WORK_DIR
import { spawn, spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';

const [modules, site, native, work] = process.argv.slice(2);
const { chromium } = await import(pathToFileURL(path.join(modules, 'playwright-core/index.mjs')).href);
const here = path.dirname(fileURLToPath(import.meta.url));
const elf = path.join(native, 'target/firmware/zorvel.elf');
let passed = 0, failed = 0;
const t0 = Date.now();
const step = (what) => console.log(`[${((Date.now() - t0) / 1000).toFixed(1)} s] ${what}`);
const check = (ok, what) => {
  if (ok) passed++;
  else { failed++; console.log(`FAIL: ${what}`); }
};
rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });

// --- the site on a free port ---------------------------------------------------
const server = spawn('python3', [path.join(here, '../../web/serve.py'), site, '0'], { stdio: ['ignore', 'pipe', 'ignore'] });
process.on('exit', () => server.kill());
const address = await new Promise((resolve, reject) => {
  server.stdout.on('data', (d) => {
    const m = /http:\/\/127\.0\.0\.1:\d+\//.exec(String(d));
    if (m) resolve(m[0]);
  });
  server.on('exit', () => reject(new Error('the server ended')));
});
step(`server at ${address}`);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
});
const cleanup = async () => { await browser.close(); server.kill(); };

try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  page.on('pageerror', (e) => check(false, `page error: ${e.message}`));
  step(`opening ${address}`);
  await page.goto(address);
  const hooks = () => page.evaluate(() => window.s3cev40);
  await page.waitForFunction(() => document.getElementById('console').textContent.includes('Quelp Firmware'), null,
    { timeout: 20000 });
  check(true, 'banner');

  // Grey level (0 white .. 15 black) of panel pixels, read from the canvas.
  const levels = (points) => page.evaluate((pts) => {
    const d = document.getElementById('lcd').getContext('2d').getImageData(0, 0, 320, 240).data;
    return pts.map(([x, y]) => Math.round((255 - d[4 * (y * 320 + x)]) / 17));
  }, points);
  // A calibration target: one small black blob away from the prompt's text
  // rows (the splash before it is black all over); null while there is none.
  const target = (prev) => page.evaluate((prev) => {
    const d = document.getElementById('lcd').getContext('2d').getImageData(0, 0, 320, 240).data;
    let sx = 0, sy = 0, n = 0, x0 = 320, x1 = 0, y0 = 240, y1 = 0;
    for (let y = 0; y < 240; ++y) {
      if (y >= 190 && y < 234) continue;
      for (let x = 0; x < 320; ++x)
        if (d[4 * (y * 320 + x)] < 128) {
          sx += x; sy += y; n++;
          x0 = Math.min(x0, x); x1 = Math.max(x1, x); y0 = Math.min(y0, y); y1 = Math.max(y1, y);
        }
    }
    if (!n || x1 - x0 > 30 || y1 - y0 > 30) return null;
    const c = [Math.round(sx / n), Math.round(sy / n)];
    return prev && Math.abs(c[0] - prev[0]) + Math.abs(c[1] - prev[1]) < 20 ? null : c;
  }, prev);
  const box = await page.locator('#lcd').boundingBox();
  const click = async ([x, y], ms = 120) => {
    await page.mouse.move(box.x + (x + 0.5) * box.width / 320, box.y + (y + 0.5) * box.height / 240);
    await page.mouse.down();
    await page.waitForTimeout(ms);
    await page.mouse.up();
  };

  step('banner shown; calibrating');
  // --- calibration: each target when it is shown --------------------------------
  let last = null;
  const seen = [];
  for (let i = 0; i < 3; ++i) {
    const until = Date.now() + 15000;
    let t = null;
    while (!(t = await target(last)) && Date.now() < until) await page.waitForTimeout(50);
    if (!t) throw new Error(`calibration target ${i + 1} not shown`);
    await page.waitForTimeout(100);  // the whole target drawn
    last = (await target(last)) || t;
    step(`calibration target ${i + 1} at ${last}`);
    seen.push(last);
    await click(last);
  }
  check(seen[0][0] < 20 && seen[0][1] < 20 && seen[1][0] > 300 && seen[1][1] > 220 &&
    Math.abs(seen[2][0] - 160) < 20 && Math.abs(seen[2][1] - 120) < 20, `calibration targets at ${JSON.stringify(seen)}`);

  // The main screen: pad 4's frame black, its inside white (loop off).
  await page.waitForFunction(() => {
    const d = document.getElementById('lcd').getContext('2d').getImageData(0, 0, 320, 240).data;
    const at = (x, y) => d[4 * (y * 320 + x)];
    return at(53, 59) < 128 && at(76, 59) > 128 && at(244, 171) > 128;
  }, null, { timeout: 15000 });
  check(true, 'main screen');
  step('main screen');

  // The main screen with every loop off is silent.
  await page.evaluate(() => { window.s3cev40.audio.peak = 0; });
  await page.waitForTimeout(500);
  const silent = (await hooks()).audio.peak;
  check(silent < 50, `no loop on: silence (peak ${silent})`);

  // --- two pads with the pen, a key from the keyboard --------------------------
  const loopOn = (x, y) => page.waitForFunction(([x, y]) => {
    const d = document.getElementById('lcd').getContext('2d').getImageData(0, 0, 320, 240).data;
    return d[4 * (y * 320 + x)] === 0;
  }, [x, y], { timeout: 5000 }).then(() => true, () => false);
  await click([76, 59]);
  check(await loopOn(76, 59), 'pad 4 clicked: its loop is on (black)');
  await page.waitForTimeout(300);
  await click([244, 171]);
  check(await loopOn(244, 171), 'pad 15 clicked: its loop is on');
  const untouched = await levels([[132, 115]]);
  check(untouched[0] === 0, `pad 9 untouched stays white (level ${untouched[0]})`);
  await page.waitForTimeout(300);
  await page.keyboard.down('z');  // key 12 on the window's map
  await page.waitForTimeout(60);
  await page.keyboard.up('z');
  check(await loopOn(76, 171), 'key z (12): loop 12 is on');

  step('pads and key done');
  // --- audio: the loops' samples reach the worklet and play ------------------------
  const a0 = await page.evaluate(() => { window.s3cev40.audio.peak = 0; return window.s3cev40.audio; });
  await page.waitForTimeout(1500);
  const a1 = (await hooks()).audio;
  step(`audio: ${a1.received - a0.received} frames in 1.5 s, peak ${a1.peak}, silence peak ${silent}`);
  check(a1.state === 'running' && a1.rate === 15625, `audio context ${a1.state} at ${a1.rate} Hz`);
  // At least a third of real time's worth: a loaded machine may fall behind 1x.
  check(a1.received - a0.received > 7800 && a1.played - a0.played > 7800,
    `audio flows: ${a1.received - a0.received} frames received, ${a1.played - a0.played} played in 1.5 s`);
  check(a1.peak > 300, `the loops are audible (peak ${a1.peak})`);

  // --- screenshot and recording ---------------------------------------------------------
  await page.click('#shot');
  await page.click('#record');
  await page.waitForTimeout(800);
  await page.click('#record');
  await page.waitForFunction(() => window.s3cev40.files.length >= 2, null, { timeout: 5000 });
  const files = (await hooks()).files;
  check(files.some((f) => f.kind === 'screenshot' && /\.png$/.test(f.name) && f.size > 1000), 'screenshot PNG');
  const wav = files.find((f) => f.kind === 'recording');
  check(wav && wav.size > 44 + 4 * 15625 * 0.5, `recording WAV (${wav && wav.size} bytes)`);

  // --- profiling: the table and the folded stacks, as --profile writes them -----------
  await page.click('#profile');
  await page.waitForTimeout(800);
  await page.click('#profile');
  await page.waitForFunction(() => window.s3cev40.files.filter((f) => f.kind.startsWith('profile')).length >= 2,
    null, { timeout: 5000 });
  const prof = (await hooks()).files.filter((f) => f.kind.startsWith('profile'));
  const table = prof.find((f) => f.kind === 'profile'), folded = prof.find((f) => f.kind === 'profile-folded');
  check(table && /isr_timer0Asm/.test(table.text), 'profile table names the tick handler');
  check(folded && /^\[IRQ\](;[^ ;]+)*;isr_timer0Asm \d+$/m.test(folded.text), 'folded stacks hold the tick under its interrupt');

  step('audio, screenshot, recording, profile done');
  // --- a firmware ELF from a file, then a file that is not one --------------------
  const booted = (await hooks()).booted;
  await page.setInputFiles('#elf-file', elf);
  await page.waitForFunction((n) => window.s3cev40.booted > n, booted, { timeout: 10000 });
  await page.waitForFunction(() => document.getElementById('console').textContent.includes('Quelp Firmware'), null,
    { timeout: 20000 });
  check((await hooks()).messages.some((m) => m.includes('firmware zorvel.elf')), 'the opened ELF runs');
  const notElf = path.join(work, 'notes.elf');
  writeFileSync(notElf, 'not a firmware\n');
  const cli = spawnSync(path.join(native, 'sim/s3cev40-sim'), ['--headless', '--uart', 'none', '--for', '1ms', notElf],
    { encoding: 'utf8' }).stderr.trim().replace(notElf, 'notes.elf');
  await page.setInputFiles('#elf-file', notElf);
  await page.waitForFunction(() => window.s3cev40.messages.some((m) => m.startsWith('error: s3cev40-sim:')), null,
    { timeout: 5000 });
  const elfError = (await hooks()).messages.find((m) => m.startsWith('error: s3cev40-sim:')).slice(7)
    .replace('/user/notes.elf', 'notes.elf');
  check(elfError === cli, `bad ELF: page says "${elfError}", the command line "${cli}"`);

  step('firmware files done');
  // --- a WAV into track 4 with the importer, then a file that is not a sound ------------
  const sound = path.join(work, 'tone.wav');
  const frames = 7812, data = Buffer.alloc(frames * 2);
  for (let i = 0; i < frames; ++i) data.writeInt16LE(Math.round(8000 * Math.sin(i * 0.1)), 2 * i);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0); header.writeUInt32LE(36 + data.length, 4); header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16); header.writeUInt16LE(1, 20); header.writeUInt16LE(1, 22);
  header.writeUInt32LE(15625, 24); header.writeUInt32LE(31250, 28); header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34); header.write('data', 36); header.writeUInt32LE(data.length, 40);
  writeFileSync(sound, Buffer.concat([header, data]));
  const media = path.join(work, 'media');
  cpSync(path.join(native, 'media'), media, { recursive: true });
  const note = spawnSync(path.join(native, 'tools/media/zorvel-media'), ['import-wav', media, '4', sound],
    { encoding: 'utf8' }).stdout.trim().replace(sound, 'tone.wav').replace(media, 'MEDIA');
  await page.selectOption('#track', '4');
  await page.setInputFiles('#sound-file', sound);
  await page.waitForFunction(() => window.s3cev40.messages.some((m) => m.startsWith('tone.wav: track 4')), null,
    { timeout: 10000 });
  const pageNote = (await hooks()).messages.find((m) => m.startsWith('tone.wav: track 4')).slice('tone.wav: '.length)
    .replace('/user/tone.wav', 'tone.wav').replace('/user/media', 'MEDIA');
  check(pageNote === note, `WAV import: page says "${pageNote}", zorvel-media "${note}"`);
  await page.waitForFunction(() => window.s3cev40.messages.some((m) => m.includes('media tone.wav')), null, { timeout: 5000 });
  const notSound = path.join(work, 'noise.wav');
  writeFileSync(notSound, 'not a sound\n');
  await page.setInputFiles('#sound-file', notSound);
  await page.waitForFunction(() => window.s3cev40.messages.some((m) => m.startsWith('error: zorvel-media:')), null,
    { timeout: 5000 });
  const soundError = (await hooks()).messages.find((m) => m.startsWith('error: zorvel-media:'));
  check(soundError.startsWith('error: zorvel-media: /user/noise.wav: not a sound file that can be read'),
    `bad WAV: ${soundError}`);

  // --- a picture dropped on the page: the main screen's wallpaper ----------------
  const picture = path.join(work, 'wall.png');
  cpSync(path.join(here, '../../docs/s3cev40-web-page.png'), picture);
  const pictureNote = spawnSync(path.join(native, 'tools/media/zorvel-media'), ['import-bmp', media, '1', picture],
    { encoding: 'utf8' }).stdout.trim().replace(picture, 'wall.png').replace(media, 'MEDIA');
  const dropped = await page.evaluateHandle(([b64, name]) => {
    const dt = new DataTransfer();
    dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name, { type: 'image/png' }));
    return dt;
  }, [readFileSync(picture).toString('base64'), 'wall.png']);
  await page.selectOption('#screen', '1');
  await page.dispatchEvent('body', 'drop', { dataTransfer: dropped });
  await page.waitForFunction(() => window.s3cev40.messages.some((m) => m.startsWith('wall.png: screen 1')), null,
    { timeout: 10000 });
  const dropNote = (await hooks()).messages.find((m) => m.startsWith('wall.png: screen 1')).slice('wall.png: '.length)
    .replace('/user/wall.png', 'wall.png').replace('/user/media', 'MEDIA');
  check(dropNote === pictureNote, `dropped picture: page says "${dropNote}", zorvel-media "${pictureNote}"`);
  step('media files done');
  // --- pasted scenarios: the headless runner's language and exit codes -----------------
  const script = async (text) => {
    await page.fill('#script', text);
    await page.click('#run-script');
    await page.waitForFunction(() => window.s3cev40.script, null, { timeout: 60000 });
    return (await hooks()).script;
  };
  const boot = 'wait-uart "Quelp Firmware" 3s\ncalibrate 30s\nwait 1500ms\n';
  const cases = [
    { text: boot + 'key 12\nwait 500ms\nexpect-pixel 76 171 15\nscreenshot main.png\n', code: 0, file: 'main.png' },
    { text: boot + 'expect-pixel 76 171 15\n', code: 1, message: 'pasted.scn:4: expect-pixel' },
    { text: 'wait 1s\nbogus 3\n', code: 2, message: 'pasted.scn:2:' },
    { text: 'wait-uart "never shown" 200ms\n', code: 4, message: 'pasted.scn:1: wait-uart' },
  ];
  for (const c of cases) {
    const r = await script(c.text);
    step(`scenario: exit ${r.code}`);
    check(r.code === c.code, `scenario exit ${r.code}, expected ${c.code} (${r.message})`);
    if (c.message) check(r.message.startsWith(c.message), `scenario message "${r.message}"`);
    if (c.file) check(r.files.includes(c.file), `scenario files ${JSON.stringify(r.files)}`);
  }
  await page.screenshot({ path: path.join(work, 'page.png') });
} catch (e) {
  check(false, e.stack || String(e));
}
await cleanup();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
