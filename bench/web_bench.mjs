#!/usr/bin/env node
// The web page's figures beside the native build's, in one run:
//   speed      the demo scenario headless: native s3cev40-sim, the
//              WebAssembly build in Chromium (the page's worker) and under node
//   start      page open to the main screen with auto-calibration (3 loads)
//   audio      underruns at 1x with four loops playing, for
//              WEB_BENCH_AUDIO_SECONDS (default 300) in headless Chromium
//   node bench/web_bench.mjs [BUILD_DIR]
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';

const build = path.resolve(process.argv[2] || 'build');
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const site = path.join(build, 'web');
const demo = path.join(root, 'scenarios/demo.scn');
const audioSeconds = Number(process.env.WEB_BENCH_AUDIO_SECONDS || 300);
const { chromium } = await import(pathToFileURL(path.join(build, 'tests/web/npm/node_modules/playwright-core/index.mjs')).href);
const out = (line) => console.log(line);

// --- speed: native, node -------------------------------------------------------
const timed = (cmd, args) => {
  const t = performance.now();
  const r = spawnSync(cmd, args, { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${cmd} exited ${r.status}: ${r.stderr.slice(-400)}`);
  return (performance.now() - t) / 1000;
};
const virt = 26.832;  // the demo's virtual length
const tmp = path.join(build, 'web-bench');
rmSync(tmp, { recursive: true, force: true });
const nativeReal = Math.min(...[0, 1, 2].map(() => timed(path.join(build, 'sim/s3cev40-sim'),
  ['--headless', '--uart', 'none', '--script', demo, '--out', path.join(tmp, 'native')])));
const nodeReal = Math.min(...[0, 1].map(() => timed(process.execPath,
  [path.join(root, 'tests/web/headless.mjs'), site, demo, path.join(tmp, 'node')])));

// --- the page ------------------------------------------------------------------------
const server = spawn('python3', [path.join(root, 'web/serve.py'), site, '0'], { stdio: ['ignore', 'pipe', 'ignore'] });
process.on('exit', () => server.kill());
const address = await new Promise((resolve) => server.stdout.on('data', (d) => {
  const m = /http:\/\/127\.0\.0\.1:\d+\//.exec(String(d));
  if (m) resolve(m[0]);
}));
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'] });

// Speed: the demo pasted as a scenario (the worker runs it as fast as it goes).
let page = await browser.newPage();
await page.goto(address);
await page.waitForFunction(() => window.s3cev40.ready);
const runs = [];
for (let i = 0; i < 3; ++i) {
  await page.evaluate(() => { window.s3cev40.script = null; });
  await page.fill('#script', readFileSync(demo, 'utf8'));
  await page.click('#run-script');
  await page.waitForFunction(() => window.s3cev40.script, null, { timeout: 120000 });
  const r = await page.evaluate(() => window.s3cev40.script);
  if (r.code !== 0) throw new Error(`the demo ended with ${r.code}: ${r.message}`);
  runs.push(r.real);
}
const chromeReal = Math.min(...runs);
await page.close();
const x = (real) => virt / real;
out(`demo scenario (${virt} s virtual), best of 3:`);
out(`  native s3cev40-sim --headless   ${nativeReal.toFixed(2)} s real  x${x(nativeReal).toFixed(1)} real time`);
out(`  wasm in Chromium (page worker)  ${chromeReal.toFixed(2)} s real  x${x(chromeReal).toFixed(1)}  = ${(x(chromeReal) / x(nativeReal)).toFixed(2)} of native`);
out(`  wasm under node                 ${nodeReal.toFixed(2)} s real  x${x(nodeReal).toFixed(1)}  = ${(x(nodeReal) / x(nativeReal)).toFixed(2)} of native`);

// Start: page open to the main screen, auto-calibrated.
const starts = [];
for (let i = 0; i < 3; ++i) {
  page = await browser.newPage();
  await page.goto(address + '?autocal=1');
  await page.waitForFunction(() => window.s3cev40.mainScreenAt, null, { timeout: 30000 });
  starts.push(await page.evaluate(() => window.s3cev40.mainScreenAt / 1000));
  await page.close();
}
out(`page open to the main screen (auto-calibration): ${starts.map((s) => s.toFixed(2)).join(', ')} s`);

// Audio at 1x with loops playing.
page = await browser.newPage();
await page.goto(address + '?autocal=1');
await page.waitForFunction(() => window.s3cev40.mainScreenAt, null, { timeout: 30000 });
for (const k of ['z', 'd', 'c', 'w']) {  // loops 12, 10, 14, 5
  await page.keyboard.down(k);
  await page.waitForTimeout(80);
  await page.keyboard.up(k);
  await page.waitForTimeout(300);
}
await page.waitForTimeout(2000);  // the buffer primed
const a0 = await page.evaluate(() => ({ ...window.s3cev40.audio, t: window.s3cev40.status.seconds }));
await page.waitForTimeout(audioSeconds * 1000);
const a1 = await page.evaluate(() => ({ ...window.s3cev40.audio, t: window.s3cev40.status.seconds }));
out(`audio at 1x, ${audioSeconds} s with four loops: ${a1.underruns - a0.underruns} underruns, ` +
  `${a1.dropped - a0.dropped} frames dropped, ${a1.played - a0.played} frames played ` +
  `(${((a1.played - a0.played) / audioSeconds).toFixed(0)} a second), virtual time ${(a1.t - a0.t).toFixed(1)} s`);
await browser.close();
process.exit(0);
