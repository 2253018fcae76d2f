// Loads the web build's module under node: the .wasm is read from disk (the
// module's own loader would fetch it, which node cannot do from a path).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

export async function loadModule(site, extra = {}) {
  const require = createRequire(import.meta.url);
  const create = require(path.resolve(site, 's3cev40.js'));
  return create({
    wasmBinary: readFileSync(path.resolve(site, 's3cev40.wasm')),
    print: () => {},
    printErr: (line) => process.stderr.write(line + '\n'),
    ...extra,
  });
}
