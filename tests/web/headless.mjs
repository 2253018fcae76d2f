#!/usr/bin/env node
// Runs a scenario script on the WebAssembly build under node, as
// `s3cev40-sim --headless --script FILE --out DIR [--iis-out FILE]` does on
// the native one, and exits with the same code: the two builds can be
// compared sample for sample.
//   node headless.mjs SITE_DIR SCRIPT OUT_DIR [IIS_WAV]
// The script's folder is copied in (its relative inputs, expect-screen);
// what the script writes comes back to OUT_DIR.
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { loadModule } from './load-module.mjs';

const [site, script, outDir, iisOut] = process.argv.slice(2);
if (!site || !script || !outDir) {
  process.stderr.write('usage: node headless.mjs SITE_DIR SCRIPT OUT_DIR [IIS_WAV]\n');
  process.exit(2);
}
const M = await loadModule(site);
const FS = M.FS;
const scriptDir = path.dirname(path.resolve(script));
FS.mkdirTree('/in');
for (const f of readdirSync(scriptDir))
  if (statSync(path.join(scriptDir, f)).isFile()) FS.writeFile('/in/' + f, readFileSync(path.join(scriptDir, f)));

const start = M.ccall('web_start', 'string', ['string', 'string', 'number', 'number'], ['', '', 1, 0]);
if (start) {
  process.stderr.write(start + '\n');
  process.exit(2);
}
const t0 = performance.now();
const code = M.ccall('web_run_script', 'number', ['string', 'string', 'string', 'string'],
  [readFileSync(script, 'utf8'), '/in/' + path.basename(script), '/out', iisOut ? '/out/.iis.wav' : '']);
const real = (performance.now() - t0) / 1000;
const virt = M.ccall('web_seconds', 'number', [], []);
process.stderr.write(`[web] run ended at ${virt.toFixed(3)} s virtual time in ${real.toFixed(2)} s ` +
  `(x${(virt / real).toFixed(2)}), exit ${code}\n`);

// The script's files back to disk.
const copyOut = (from, to) => {
  mkdirSync(to, { recursive: true });
  for (const f of FS.readdir(from)) {
    if (f === '.' || f === '..') continue;
    const p = from + '/' + f;
    if (FS.isDir(FS.stat(p).mode)) copyOut(p, path.join(to, f));
    else if (f !== '.iis.wav') writeFileSync(path.join(to, f), FS.readFile(p));
  }
};
try { copyOut('/out', outDir); } catch { mkdirSync(outDir, { recursive: true }); }
if (iisOut && FS.analyzePath('/out/.iis.wav').exists) writeFileSync(iisOut, FS.readFile('/out/.iis.wav'));
process.exit(code);
