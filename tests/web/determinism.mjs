#!/usr/bin/env node
// The WebAssembly build against the native one: the same scenarios under
// `s3cev40-sim --headless` and under node must end with the same exit code
// and first failure, and give the same IIS stream, codec output, screens
// and console, byte for byte.
//   node determinism.mjs NATIVE_SIM SITE_DIR WORK_DIR
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createHash } from 'node:crypto';
import { decodePng, wavData } from './png.mjs';

const [sim, site, work] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const sha = (b) => createHash('sha256').update(b).digest('hex').slice(0, 16);
let failed = 0, passed = 0;
const tail = (text) => (text || '').slice(-600);
const check = (ok, what) => {
  if (ok) passed++;
  else { failed++; console.log(`FAIL: ${what}`); }
};

// Each case: a script and the exit code both builds must give.
const cases = [
  { name: 'groove', file: path.join(here, 'fixtures/determinism.scn'), code: 0 },
  { name: 'expect-fails', text: 'wait-uart "Quelp Firmware" 3s\ncalibrate 30s\nwait 1500ms\nexpect-pixel 76 59 15\n', code: 1 },
  { name: 'bad-usage', text: 'wait 1s\nkey 99\n', code: 2 },
  { name: 'timeout', text: 'wait-uart "never shown" 500ms\n', code: 4 },
];

for (const c of cases) {
  const dir = path.join(work, c.name);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  const script = path.join(dir, c.name + '.scn');
  writeFileSync(script, c.text ?? readFileSync(c.file));
  const native = spawnSync(sim, ['--headless', '--uart', 'none', '--script', script, '--out', path.join(dir, 'native'),
    '--iis-out', path.join(dir, 'native-iis.wav')], { encoding: 'utf8' });
  const web = spawnSync(process.execPath, [path.join(here, 'headless.mjs'), site, script, path.join(dir, 'web'),
    path.join(dir, 'web-iis.wav')], { encoding: 'utf8' });
  check(native.status === c.code, `${c.name}: native exit ${native.status}, expected ${c.code}\n${tail(native.stderr)}`);
  check(web.status === native.status, `${c.name}: web exit ${web.status}, native ${native.status}\n${tail(web.stderr)}`);
  // The failure line ("FILE:LINE: what") both print, from the script's name on.
  const base = path.basename(script) + ':';
  const failure = (err) => {
    const line = err.split('\n').find((l) => l.includes(base)) || '';
    return line.slice(line.indexOf(base));
  };
  const [fn, fw] = [failure(native.stderr), failure(web.stderr)];
  check(c.code === 0 || (fn !== '' && fn === fw), `${c.name}: failure lines differ:\n  native: ${fn}\n  web:    ${fw}`);
  if (c.code !== 0) continue;
  const iisN = wavData(readFileSync(path.join(dir, 'native-iis.wav'))), iisW = wavData(readFileSync(path.join(dir, 'web-iis.wav')));
  check(iisN.length > 100000 && iisN.equals(iisW), `${c.name}: IIS streams differ (${iisN.length} bytes ${sha(iisN)} / ${iisW.length} bytes ${sha(iisW)})`);
  const audN = wavData(readFileSync(path.join(dir, 'native/audio.wav'))), audW = wavData(readFileSync(path.join(dir, 'web/audio.wav')));
  check(audN.length > 100000 && audN.equals(audW), `${c.name}: codec outputs differ`);
  check(readFileSync(path.join(dir, 'native/console.txt')).equals(readFileSync(path.join(dir, 'web/console.txt'))),
    `${c.name}: consoles differ`);
  const shots = readdirSync(path.join(dir, 'native')).filter((f) => f.endsWith('.png'));
  check(shots.length === 3, `${c.name}: ${shots.length} screenshots, expected 3`);
  for (const s of shots) {
    const a = decodePng(readFileSync(path.join(dir, 'native', s))), b = decodePng(readFileSync(path.join(dir, 'web', s)));
    check(a.width === b.width && Buffer.from(a.grey).equals(Buffer.from(b.grey)), `${c.name}: ${s} differs`);
  }
  console.log(`${c.name}: IIS ${iisN.length} bytes ${sha(iisN)}, codec ${audN.length} bytes ${sha(audN)}: same in both builds`);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
