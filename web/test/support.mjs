// What the browser build's tests share: where the native programs, the site and
// the npm packages are (SIG_BIN, SIG_WEB_SITE, SIG_WEB_NPM, as `make web-test`
// sets them), the module loaded in node, the native programs run in a folder,
// and Chromium found on PATH.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const BIN = process.env.SIG_BIN || join(ROOT, 'build/bin');
export const SITE = process.env.SIG_WEB_SITE || join(ROOT, 'build/web');
export const NPM = process.env.SIG_WEB_NPM || join(ROOT, 'build-web/npm/node_modules');

// The module of `flavour` as the page's worker has it, in node. Its glue is the
// web's; node gets the wasm bytes (it cannot fetch a file path) and the names an
// ES module lacks.
export async function loadModule(flavour) {
  globalThis.require ??= createRequire(import.meta.url);
  globalThis.__dirname ??= SITE;
  const { default: create } = await import(join(SITE, `sig2920-${flavour}.mjs`));
  const module = await create({
    wasmBinary: readFileSync(join(SITE, `sig2920-${flavour}.wasm`)),
    print: () => {},
    printErr: () => {},
  });
  module.FS.mkdir('/w');
  return {
    module,
    // Runs `program` with `args` in a fresh folder holding `files`; gives the
    // status, standard output and error, and every file the folder then holds.
    run(program, args, files = {}) {
      const { FS } = module;
      FS.chdir('/');
      for (const name of FS.readdir('/w')) if (name !== '.' && name !== '..') FS.unlink(`/w/${name}`);
      for (const [name, bytes] of Object.entries(files)) FS.writeFile(`/w/${name}`, bytes);
      FS.chdir('/w');
      const status = module.ccall('web_run', 'number', ['string', 'string'], [program, args.join('\n')]);
      const out = {};
      for (const name of FS.readdir('/w')) if (name !== '.' && name !== '..') out[name] = Buffer.from(FS.readFile(`/w/${name}`));
      return { status, out: Buffer.from(FS.readFile('/out')), err: Buffer.from(FS.readFile('/err')), files: out };
    },
  };
}

// The same with the native program, in a scratch folder, its texts as CP866.
export function runNative(program, args, files = {}) {
  const folder = mkdtempSync(join(tmpdir(), 'sigweb-'));
  try {
    for (const [name, bytes] of Object.entries(files)) writeFileSync(join(folder, name), bytes);
    const r = spawnSync(join(BIN, program), args, {
      cwd: folder, env: { ...process.env, SIG_CHARSET: 'cp866' }, maxBuffer: 1 << 28,
    });
    const out = {};
    for (const name of readdirSync(folder)) out[name] = readFileSync(join(folder, name));
    return { status: r.status, out: r.stdout, err: r.stderr, files: out };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

export const haveNative = () => existsSync(join(BIN, 'sigasm')) && existsSync(join(BIN, 'sigrun'));

// Chromium on PATH (Debian's), or CHROMIUM; null when there is none.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim() || null;
    } catch { /* not this one */ }
  }
  return null;
}

// How the tests start Chromium: the flags that let it start on a machine with a
// closed network, and its sandbox on but for root, which it refuses to sandbox.
export const CHROMIUM_ARGS = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];
export const launchOptions = (executablePath) => ({
  executablePath, args: CHROMIUM_ARGS, chromiumSandbox: process.getuid?.() !== 0,
});
