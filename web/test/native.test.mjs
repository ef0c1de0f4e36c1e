// The browser build against the native programs: the same inputs give the same
// bytes (code files, listings, messages, final states, CSV, traces, sweep and
// spectrum tables, pictures) in both flavours of the module, and the symbolic
// module makes the five-field sources and code files sigdesign source makes.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it, before } from 'node:test';

import { ROOT, haveNative, loadModule, runNative } from './support.mjs';
import { SOURCES } from './sources.mjs';

const examples = readdirSync(join(ROOT, 'examples')).filter((n) => n.endsWith('.SGA')).sort();
const bench = ['BUSY', 'FILTER', 'HEAVY'];
const source = (name) => readFileSync(join(ROOT, name));

function assertSame(wasm, native, what) {
  assert.equal(wasm.status, native.status, `${what}: status`);
  assert.deepEqual(wasm.out, native.out, `${what}: standard output`);
  assert.deepEqual(wasm.err, native.err, `${what}: standard error`);
  assert.deepEqual(Object.keys(wasm.files).sort(), Object.keys(native.files).sort(), `${what}: files`);
  for (const [name, bytes] of Object.entries(native.files)) assert.deepEqual(wasm.files[name], bytes, `${what}: ${name}`);
}

for (const flavour of ['tail', 'plain']) {
  describe(`the ${flavour} module`, { skip: !haveNative() && 'the native programs are not built' }, () => {
    let web;
    before(async () => { web = await loadModule(flavour); });

    describe('sigasm gives the native code files, listings and messages', () => {
      const cases = [
        ...examples.map((n) => [n.replace('.SGA', ''), source(`examples/${n}`)]),
        ...bench.map((n) => [n, source(`sim/bench/${n}.SGA`)]),
        ...Object.entries(SOURCES),
      ];
      for (const [name, bytes] of cases) {
        it(name, () => {
          for (const args of [[name, 'F'], [name, 'K'], [name, 'L'], ['--strict', name, 'F'], [name]]) {
            const files = { [`${name}.SGA`]: bytes };
            assertSame(web.run('sigasm', args, files), runNative('sigasm', args, files), args.join(' '));
          }
        });
      }
      it('without a source, or a name not there', () => {
        for (const args of [[], ['NONE'], ['--strict', 'NONE'], ['--help'], ['--version']]) {
          assertSame(web.run('sigasm', args), runNative('sigasm', args), args.join(' ') || 'no arguments');
        }
      });
    });

    describe('sigdis gives the native sources', () => {
      for (const name of ['DEMO', 'OSC', 'HEAVY']) {
        it(name, () => {
          const code = runNative('sigasm', [name], { [`${name}.SGA`]: source(name === 'HEAVY' ? 'sim/bench/HEAVY.SGA' : `examples/${name}.SGA`) })
            .files[`${name}.SGC`];
          const files = { 'IN.SGC': code, 'SHORT.SGC': code.subarray(0, 500) };
          for (const args of [['IN.SGC'], ['SHORT.SGC'], ['NONE.SGC']]) assertSame(web.run('sigdis', args, files), runNative('sigdis', args, files), args[0]);
        });
      }
    });

    describe('sigrun gives the native final states, CSV, traces, sweeps and spectra', () => {
      const code = (name, path = `examples/${name}.SGA`) =>
        runNative('sigasm', [name], { [`${name}.SGA`]: source(path) }).files[`${name}.SGC`];
      let files;
      before(() => {
        files = {
          'DEMO.SGC': code('DEMO'), 'OSC.SGC': code('OSC'), 'NOTCH.SGC': code('NOTCH'), 'CLIP.SGC': code('CLIP'),
          'HEAVY.SGC': code('HEAVY', 'sim/bench/HEAVY.SGA'),
          'short.dat': Buffer.from([0x00, 0x40, 0x00, 0xc0, 0xff, 0x7f]),
        };
      });
      const RUNS = [
        ['a final state', ['DEMO.SGC', '-n', '100', '--sine', '0:1000:500']],
        ['two sines, another clock, set cells', ['DEMO.SGC', '-n', '300', '--clock', '4000', '--sine', '0:700:300', '--sine', '0:-500:2100', '--set', 'M2=0.5', '--set', 'DAR=0x800000']],
        ['CSV', ['DEMO.SGC', '-n', '50', '--sine', '0:1000:500', '--csv', 'out.csv', '--quiet']],
        ['CSV on the standard output', ['OSC.SGC', '-n', '40', '--csv', '-']],
        ['a trace', ['DEMO.SGC', '-n', '2', '--sine', '0:1000:500', '--trace', 'out.trc']],
        ['overflows counted', ['HEAVY.SGC', '-n', '2000']],
        ['overflows without indication', ['HEAVY.SGC', '-n', '2000', '--no-overflow']],
        ['an overflow stop', ['HEAVY.SGC', '-n', '2000', '--stop-on-overflow', '--csv', 'out.csv']],
        ['a data table that runs out', ['DEMO.SGC', '-n', '10', '--table', '0:short.dat', '--csv', 'out.csv']],
        ['a waveform picture', ['CLIP.SGC', '-n', '3000', '--sine', '0:1800:200', '--plot', 'plot.svg', '--quiet']],
        ['a sweep', ['DEMO.SGC', '--sweep', '0:0:10:30000', '--csv', 'out.csv', '--plot', 'plot.svg']],
        ['a sweep of a notch, 40 points', ['NOTCH.SGC', '--sweep', '0:0:100:5000:40', '--amplitude', '500']],
        ['a spectrum', ['OSC.SGC', '-n', '20000', '--spectrum', '--csv', 'out.csv', '--plot', 'plot.svg', '--quiet']],
        ['a usage error', ['DEMO.SGC', '--sine', '9:1:1']],
        ['a missing code file', ['NONE.SGC']],
        ['the usage', ['--help']],
      ];
      for (const [what, args] of RUNS) {
        it(what, () => {
          assertSame(web.run('sigrun', args, files), runNative('sigrun', args, files), what);
        });
      }
      it('audio options are answered with sigrun\'s own message', () => {
        const r = web.run('sigrun', ['DEMO.SGC', '--audio', '0:in.wav'], files);
        assert.equal(r.status, 1);
        assert.match(r.err.toString('latin1'), /in\.wav/);
      });
    });

    describe('the web terminal decodes what xterm.js sends', () => {
      const KEYS = [
        ['\x1bOP', '0 59'], ['\x1bOQ', '0 60'], ['\x1bOR', '0 61'], ['\x1bOS', '0 62'], ['\x1b[15~', '0 63'],
        ['\x1b[17~', '0 64'], ['\x1b[18~', '0 65'], ['\x1b[19~', '0 66'], ['\x1b[20~', '0 67'], ['\x1b[21~', '0 68'],
        ['\x1b[A', '0 72'], ['\x1b[B', '0 80'], ['\x1b[C', '0 77'], ['\x1b[D', '0 75'], ['\x1bOA', '0 72'],
        ['\x1b[H', '0 71'], ['\x1b[F', '0 79'], ['\x1b[5~', '0 73'], ['\x1b[6~', '0 81'], ['\x1b[2~', '0 82'],
        ['\x1b[3~', '0 83'], ['\r', '13'], ['\x7f', '8'], ['\b', '8'], ['\x1b', '27'], ['\x1bx', '27 120'],
        ['IN', '73 78'], ['Ж', '134'], ['я', '239'], ['€', '26'], ['\x1b[99~', ''], ['\x1b[1;5A', ''],
        ['12\r', '49 50 13'],
      ];
      it('a table of keys', () => {
        for (const [typed, keys] of KEYS) {
          assert.equal(web.module.ccall('web_decode_keys', 'string', ['string'], [typed]), keys, JSON.stringify(typed));
        }
      });
    });
  });
}

const skipNative = !haveNative() && 'the native programs are not built';
describe('the symbolic module: sigdesign source gives the native five-field sources and code files', { skip: skipNative }, () => {
  let web;
  before(async () => { web = await loadModule('symbolic'); });
  // The README's source with errors, and one whose every statement is sound but
  // whose pass is too short for its instructions.
  const BAD = {
    'BAD.sgs': 'cell x, y\npass 20\nx <- IN4\ny = 1.5 * x\ny += 0.25 * z\n',
    'SHORTPASS.sgs': 'cell x, y\npass 8\nx <- IN0\ny += 0.25 * x\nOUT0 <- y\n',
    'UNKNOWN.sgs': 'cell x\nfrob x\nADD x M40 R14 NOP\n',
  };
  const cases = [
    ...readdirSync(join(ROOT, 'examples')).filter((n) => n.endsWith('.sgs')).sort().map((n) => [n, source(`examples/${n}`)]),
    ...Object.entries(BAD).map(([n, text]) => [n, Buffer.from(text.replace(/\n/g, '\r\n'), 'latin1')]),
  ];
  for (const [file, bytes] of cases) {
    it(file, () => {
      const args = ['source', file];
      const wasm = web.run('sigdesign', args, { [file]: bytes });
      const native = runNative('sigdesign', args, { [file]: bytes });
      // The module says nothing on success (the page shows the assembler's
      // messages); the files and the diagnostics are the native ones.
      assertSame({ ...wasm, out: native.out }, native, file);
      if (BAD[file]) assert.equal(wasm.status, 1, `${file} is refused`);
      else assert.equal(Object.keys(wasm.files).length, 3, `${file}: .sgs, .SGA and .SGC`);
    });
  }
  it('takes only the source command and one file', () => {
    for (const args of [[], ['source'], ['filter', 'X.sgs'], ['source', 'NONE.sgs']]) {
      assert.equal(web.run('sigdesign', args).status, -1, args.join(' ') || 'no arguments');
    }
    assert.equal(web.run('sigasm', ['X']).status, -1, 'the programs are the other module\'s');
  });
});
