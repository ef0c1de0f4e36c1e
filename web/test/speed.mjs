// The engine's speed in the module against the native sigrun, in one run: the
// programs of sim/bench with the commands their sources give, each timed three
// times in each build (the best counts): native on both of its back ends (the
// quiet stretches compiled to x86-64, its default, and the threaded handlers,
// SIG_ENGINE=threaded, which is what the module runs), the module in node, and
// the module in the page's worker in headless Chromium where there is one. Not a
// test: node web/test/speed.mjs (after make web and make). In Chromium it also
// says what the page loads before its first assembled program (each file's size
// gzipped at level 9, as a server would send it) and how long after the start of
// opening the page that program is there (five openings), then what the first
// translation of a symbolic example loads (the symbolic module) and how long it
// takes.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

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

// The native back ends, by the environment that chooses each.
const NATIVE = [['compiled', {}], ['threaded', { SIG_ENGINE: 'threaded' }]];
const results = {};  // results[where][flavour][name] = best seconds
const note = (where, flavour, name, s) => {
  results[where] ??= {};
  results[where][flavour] ??= {};
  results[where][flavour][name] = Math.min(s, results[where][flavour][name] ?? Infinity);
};

for (const [backEnd, env] of NATIVE) {
  for (const [name, args] of RUNS) {
    for (let round = 0; round < ROUNDS; ++round) {
      const start = process.hrtime.bigint();
      const r = spawnSync(join(BIN, 'sigrun'), [join(ROOT, 'sim/bench', `${name}.SGC`), ...args], { env: { ...process.env, ...env } });
      if (r.status !== 0) throw new Error(`native ${backEnd} ${name}: ${r.status}`);
      note('native', backEnd, name, seconds(start));
    }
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
  await page.close();

  const loads = [];
  const translations = [];
  let loaded = null;
  let translating = null;
  for (let k = 0; k < 5; ++k) {
    const fresh = await browser.newContext();
    const opening = await fresh.newPage();
    const files = new Set();
    opening.on('response', (response) => files.add(new URL(response.url()).pathname));
    const opened = Date.now();
    await opening.goto(server.url);
    await opening.waitForFunction(() => Number(document.body.dataset.assembled) >= 1, null, { timeout: 30000 });
    loads.push(Date.now() - opened);
    const gzipped = (paths) => paths.map((path) => {
      const bytes = readFileSync(join(SITE, path === '/' ? 'index.html' : decodeURIComponent(path.slice(1))));
      return [path, gzipSync(bytes, { level: 9 }).length];
    });
    loaded ??= gzipped([...files]);
    const before = new Set(files);
    const asked = Date.now();
    await opening.selectOption('#example', 'OSC.sgs');
    await opening.waitForFunction(() => Number(document.body.dataset.assembled) >= 2, null, { timeout: 30000 });
    translations.push(Date.now() - asked);
    translating ??= gzipped([...files].filter((path) => !before.has(path)));
    await fresh.close();
  }
  await browser.close();
  await server.close();
  console.log('loaded before the first assembled program (gzip -9):');
  for (const [path, size] of loaded) console.log(`  ${path.padEnd(28)} ${(size / 1024).toFixed(1).padStart(7)} KB`);
  console.log(`  ${'in all'.padEnd(28)} ${(loaded.reduce((sum, [, size]) => sum + size, 0) / 1024).toFixed(1).padStart(7)} KB`);
  console.log(`first assembled program after opening the page: ${loads.join(', ')} ms`);
  console.log('loaded for the first translation (OSC.sgs):');
  for (const [path, size] of translating) console.log(`  ${path.padEnd(28)} ${(size / 1024).toFixed(1).padStart(7)} KB`);
  console.log(`OSC.sgs opened, translated and assembled, the symbolic module loaded first: ${translations.join(', ')} ms`);
}

// Each module's time against each native back end: native seconds over these.
console.log('where     flavour   program  seconds  compiled/this  threaded/this');
for (const [backEnd] of NATIVE) {
  for (const [name] of RUNS) console.log(`native    ${backEnd.padEnd(9)} ${name.padEnd(8)} ${results.native[backEnd][name].toFixed(3).padStart(7)}`);
}
for (const where of ['node', 'chromium']) {
  for (const flavour of FLAVOURS) {
    for (const [name] of RUNS) {
      const s = results[where]?.[flavour]?.[name];
      if (s === undefined) continue;
      const ratios = NATIVE.map(([backEnd]) => (results.native[backEnd][name] / s).toFixed(2).padStart(13));
      console.log(`${where.padEnd(9)} ${flavour.padEnd(9)} ${name.padEnd(8)} ${s.toFixed(3).padStart(7)}  ${ratios.join('  ')}`);
    }
  }
}
