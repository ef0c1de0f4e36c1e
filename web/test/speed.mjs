// The engine's speed in the module against the native sigrun, in one run: the
// programs of sim/bench with the commands their sources give, each timed three
// times in each build (the best counts): native, the module in node, and the
// module in the page's worker in headless Chromium where there is one. Not a
// test: node web/test/speed.mjs (after make web and make).
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { BIN, launchOptions, NPM, ROOT, SITE, findChromium, loadModule } from './support.mjs';
import { serve } from './serve.mjs';

const RUNS = [
  ['FILTER', ['-n', '1500000', '--quiet', '--set', 'M34=0.5']],
  ['HEAVY', ['-n', '1000000', '--quiet', '--set', 'M0=0.3', '--set', 'M1=-0.45']],
];
// asyncify: the simulator's build for browsers that can neither share memory nor suspend wasm.
const FLAVOURS = ['tail', 'plain', 'asyncify'];
const ROUNDS = 3;
const seconds = (start) => Number(process.hrtime.bigint() - start) / 1e9;
const code = (name) => readFileSync(join(ROOT, 'sim/bench', `${name}.SGC`));

const results = {};  // results[where][flavour][name] = best seconds
const note = (where, flavour, name, s) => {
  results[where] ??= {};
  results[where][flavour] ??= {};
  results[where][flavour][name] = Math.min(s, results[where][flavour][name] ?? Infinity);
};

for (const [name, args] of RUNS) {
  for (let round = 0; round < ROUNDS; ++round) {
    const start = process.hrtime.bigint();
    const r = spawnSync(join(BIN, 'sigrun'), [join(ROOT, 'sim/bench', `${name}.SGC`), ...args]);
    if (r.status !== 0) throw new Error(`native ${name}: ${r.status}`);
    note('native', '', name, seconds(start));
  }
}
for (const flavour of FLAVOURS) {
  const web = await loadModule(flavour);
  for (const [name, args] of RUNS) {
    for (let round = 0; round < ROUNDS; ++round) {
      const start = process.hrtime.bigint();
      const w = web.run('sigrun', [`${name}.SGC`, ...args], { [`${name}.SGC`]: code(name) });
      if (w.status !== 0) throw new Error(`${flavour} ${name}: ${w.status}`);
      note('node', flavour, name, seconds(start));
    }
  }
}

const chromiumPath = findChromium();
if (chromiumPath) {
  const { chromium } = await import(join(NPM, 'playwright-core/index.mjs'));
  const server = await serve(SITE);
  const browser = await chromium.launch(launchOptions(chromiumPath));
  const page = await browser.newPage();
  await page.goto(`${server.url}index.html`);
  for (const flavour of FLAVOURS) {
    for (const [name, args] of RUNS) {
      const best = await page.evaluate(async ({ flavour, name, args, bytes, rounds }) => {
        const worker = new Worker('worker.js', { type: 'module' });
        const answer = () => new Promise((resolve) => { worker.onmessage = ({ data }) => resolve(data); });
        const ready = answer();
        worker.postMessage({ kind: 'tools', flavour });
        await ready;
        let fastest = Infinity;
        for (let k = 0; k < rounds; ++k) {
          const start = performance.now();
          const done = answer();
          worker.postMessage({ id: k + 1, program: 'sigrun', args: [`${name}.SGC`, ...args], files: { [`${name}.SGC`]: new Uint8Array(bytes) } });
          if ((await done).status !== 0) throw new Error(`${flavour} ${name}`);
          fastest = Math.min(fastest, (performance.now() - start) / 1000);
        }
        worker.terminate();
        return fastest;
      }, { flavour, name, args, bytes: [...code(name)], rounds: ROUNDS });
      note('chromium', flavour, name, best);
    }
  }
  await browser.close();
  await server.close();
}

console.log('where     flavour  program  seconds  native/this');
for (const [name] of RUNS) console.log(`native    -        ${name.padEnd(8)} ${results.native[''][name].toFixed(3).padStart(7)}`);
for (const where of ['node', 'chromium']) {
  for (const flavour of FLAVOURS) {
    for (const [name] of RUNS) {
      const s = results[where]?.[flavour]?.[name];
      if (s === undefined) continue;
      console.log(`${where.padEnd(9)} ${flavour.padEnd(8)} ${name.padEnd(8)} ${s.toFixed(3).padStart(7)}  ${(results.native[''][name] / s).toFixed(2).padStart(11)}`);
    }
  }
}
