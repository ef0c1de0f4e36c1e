// The engine's speed in the module against the native sigrun, in one run: the
// programs of sim/bench with the commands their sources give, each timed three
// times in each build (the best counts). Not a test: node web/test/speed.mjs
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { BIN, ROOT, loadModule } from './support.mjs';

const RUNS = [
  ['FILTER', ['-n', '1500000', '--quiet', '--set', 'M34=0.5']],
  ['HEAVY', ['-n', '1000000', '--quiet', '--set', 'M0=0.3', '--set', 'M1=-0.45']],
];
const best = (times) => Math.min(...times);
const modules = { tail: await loadModule('tail'), plain: await loadModule('plain') };
console.log('program  native s  tail s  plain s  tail/native  plain/native');
for (const [name, args] of RUNS) {
  const code = readFileSync(join(ROOT, 'sim/bench', `${name}.SGC`));
  const times = { native: [], tail: [], plain: [] };
  for (let round = 0; round < 3; ++round) {
    let start = process.hrtime.bigint();
    const r = spawnSync(join(BIN, 'sigrun'), [join(ROOT, 'sim/bench', `${name}.SGC`), ...args]);
    times.native.push(Number(process.hrtime.bigint() - start) / 1e9);
    if (r.status !== 0) throw new Error(`native ${name}: ${r.status}`);
    for (const flavour of ['tail', 'plain']) {
      start = process.hrtime.bigint();
      const w = modules[flavour].run('sigrun', [`${name}.SGC`, ...args], { [`${name}.SGC`]: code });
      times[flavour].push(Number(process.hrtime.bigint() - start) / 1e9);
      if (w.status !== 0) throw new Error(`${flavour} ${name}: ${w.status}`);
    }
  }
  const [n, t, p] = [best(times.native), best(times.tail), best(times.plain)];
  console.log(`${name.padEnd(8)} ${n.toFixed(3).padStart(8)} ${t.toFixed(3).padStart(7)} ${p.toFixed(3).padStart(8)}` +
    `  ${(n / t).toFixed(2).padStart(11)}  ${(n / p).toFixed(2).padStart(12)}`);
}
