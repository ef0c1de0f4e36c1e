// The page in headless Chromium, served from a loopback server, driven as a user
// would: assemble DEMO, sweep it and find the Bode plot (the native picture, byte
// for byte), a symbolic example translated and assembled (the native files), the
// simulator on xterm.js typed at (IN, CYCL 10, EXE) and reading a data table and
// a set-up from its folder, a WAV dropped in and the output offered back, and bad
// input (a source with errors, a 193-line source, a binary file) answered with
// the programs' messages. Each step leaves a screenshot in SIG_WEB_SHOTS
// (build/web-shots).
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { launchOptions, NPM, ROOT, SITE, findChromium, haveNative, runNative } from './support.mjs';
import { serve } from './serve.mjs';

const chromiumPath = findChromium();
const SHOTS = process.env.SIG_WEB_SHOTS || join(ROOT, 'build/web-shots');
const skip = !chromiumPath ? 'no Chromium on PATH' : !haveNative() ? 'the native programs are not built' : false;

const decodeCp866 = (() => {
  // The page's own table, read back from its module (tables.js is its head).
  const app = readFileSync(join(SITE, 'app.js'), 'utf8');
  const table = JSON.parse(`[${/export const CP866 = \[([^\]]*)\]/.exec(app)[1]}]`);
  return (bytes) => [...bytes].map((b) => String.fromCharCode(table[b])).join('');
})();

// The screen of xterm.js's rows, one line each.
const screenText = (page) =>
  page.evaluate(() => [...document.querySelectorAll('#terminal .xterm-rows > div')].map((r) => r.textContent).join('\n'));
const waitForScreen = (page, pattern, timeout = 20000) =>
  page.waitForFunction((source) => new RegExp(source).test(
    [...document.querySelectorAll('#terminal .xterm-rows > div')].map((r) => r.textContent).join('\n')), pattern.source, { timeout });

async function openPage(browser, url) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 950 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  const opened = Date.now();
  await page.goto(url);
  await page.waitForFunction(() => Number(document.body.dataset.assembled) >= 1, null, { timeout: 30000 });
  return { page, errors, firstAssembledMs: Date.now() - opened };
}

async function dropFile(page, name, bytes, type = '') {
  await page.evaluate(({ name, data, type }) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], name, { type }));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, { name, data: [...bytes], type });
}

async function assembleText(page, text) {
  const before = Number(await page.evaluate(() => document.body.dataset.assembled));
  await page.fill('#source', text);
  await page.click('#assemble');
  await page.waitForFunction((n) => Number(document.body.dataset.assembled) > n, before);
}

// A 16-bit mono WAV of a sine.
function sineWav(rate, seconds, hz) {
  const frames = Math.round(rate * seconds);
  const bytes = Buffer.alloc(44 + frames * 2);
  bytes.write('RIFF', 0); bytes.writeUInt32LE(36 + frames * 2, 4); bytes.write('WAVEfmt ', 8);
  bytes.writeUInt32LE(16, 16); bytes.writeUInt16LE(1, 20); bytes.writeUInt16LE(1, 22); bytes.writeUInt32LE(rate, 24);
  bytes.writeUInt32LE(rate * 2, 28); bytes.writeUInt16LE(2, 32); bytes.writeUInt16LE(16, 34);
  bytes.write('data', 36); bytes.writeUInt32LE(frames * 2, 40);
  for (let k = 0; k < frames; ++k) bytes.writeInt16LE(Math.round(16000 * Math.sin((2 * Math.PI * hz * k) / rate)), 44 + k * 2);
  return bytes;
}

describe('the page in Chromium', { skip }, () => {
  let chromium, browser, server, isolatedServer;
  before(async () => {
    ({ chromium } = await import(join(NPM, 'playwright-core/index.mjs')));
    browser = await chromium.launch(launchOptions(chromiumPath));
    server = await serve(SITE);
    isolatedServer = await serve(SITE, { isolated: true });
    mkdirSync(SHOTS, { recursive: true });
  });
  after(async () => {
    await browser?.close();
    await server?.close();
    await isolatedServer?.close();
  });

  it('assembles DEMO on opening, sweeps it and shows the native Bode plot', async () => {
    const { page, errors, firstAssembledMs } = await openPage(browser, server.url);
    console.log(`first assembled program ${firstAssembledMs} ms after opening the page`);
    assert.match(await page.textContent('#messages'), /Ошибок: 0/);
    assert.match(await page.textContent('#listing'), /000  40 C6 EF   LDA DAR KP0 R00 NOP/);
    assert.ok(await page.$('#highlight .sga-op'), 'the source is coloured');
    assert.equal(await page.evaluate(() => [...document.scripts].length), 1, 'the page is one module');
    await page.screenshot({ path: join(SHOTS, '1-assembled.png') });
    // English and back; the programs' own texts stay Russian.
    await page.click('#language');
    assert.equal(await page.textContent('h1'), 'Intel 2920 in the browser');
    assert.equal(await page.textContent('[data-tab=sweep]'), 'Bode');
    assert.match(await page.textContent('#messages'), /Ошибок: 0/);
    await page.click('#language');
    assert.equal(await page.textContent('h1'), 'Intel 2920 в браузере');

    await page.click('[data-tab=sweep]');
    await page.click('#sweep-form button[type=submit]');
    await page.waitForSelector('#sweep-results svg', { timeout: 60000 });
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#sweep-results [data-file$=".svg"]')]);
    const pageSvg = readFileSync(await download.path());
    const code = runNative('sigasm', ['DEMO'], { 'DEMO.SGA': readFileSync(join(ROOT, 'examples/DEMO.SGA')) }).files['DEMO.SGC'];
    const native = runNative('sigrun', ['DEMO.SGC', '--sweep', '0:0:10:30000:100', '--amplitude', '1000', '--clock', '6000',
      '--csv', 'out.csv', '--plot', 'plot.svg'], { 'DEMO.SGC': code });
    assert.deepEqual(pageSvg, native.files['plot.svg'], 'the page offers the native picture');
    const shown = await page.evaluate(() => document.querySelector('#sweep-results svg').textContent);
    assert.match(shown, /DEMO\.SGC/);
    await page.screenshot({ path: join(SHOTS, '2-sweep.png') });
    assert.deepEqual(errors, []);
    await page.close();
  });

  const WAYS = [
    ['keys as messages, the stack suspended by JSPI', false, '', /хвостовыми вызовами, ожидание клавиш: JSPI/],
    ['keys in shared memory', true, '', /хвостовыми вызовами, ожидание клавиш: Atomics/],
    ['the stack unwound by Asyncify', false, '?wait=asyncify', /обычный движок, ожидание клавиш: Asyncify/],
  ];
  for (const [how, isolated, query, engine] of WAYS) {
    it(`runs the simulator on xterm.js, typed at as a user would (${how})`, async () => {
      const { page, errors } = await openPage(browser, `${(isolated ? isolatedServer : server).url}${query}`);
      assert.equal(await page.evaluate(() => self.crossOriginIsolated), isolated);
      await page.click('[data-tab=console]');
      await page.click('#console-start');
      await waitForScreen(page, /CYCLE:0000/);
      assert.match(await page.textContent('#console-engine'), engine);
      await page.click('#terminal');
      const press = async (...keys) => { for (const key of keys) await page.keyboard.press(key); };
      // IN: sums of sines, IN0 at 50 Hz and 1000 mV.
      await press('ArrowRight', 'ArrowRight', 'ArrowRight', 'Enter');
      await page.keyboard.type('0');
      await press('Enter');
      await page.keyboard.type('50');
      await press('Enter');
      await page.keyboard.type('1000');
      await press('Enter');
      await waitForScreen(page, /f1=50Гц A1=1000мВ/);
      const shot = isolated ? '-isolated' : query ? '-asyncify' : '';
      await page.screenshot({ path: join(SHOTS, `3-console-in${shot}.png`) });
      // Enter on the empty frequency ends the list, ESC the input bar.
      await press('Enter');
      await waitForScreen(page, /IN0 IN1 IN2 IN3/);
      await press('Escape');
      // CYCL 10, then EXE.
      await press('ArrowLeft', 'ArrowLeft', 'Enter');
      await page.keyboard.type('10');
      await press('Enter', 'ArrowLeft', 'Enter');
      await waitForScreen(page, /CYCLE:0010/);
      const screen = await screenText(page);
      assert.match(screen, /EXE CYCL STEP IN OUT ERA OVERFLOW SAVE LOAD EXIT FT IND ABOUT LIST/);
      await page.screenshot({ path: join(SHOTS, `4-console-cycl${shot}.png`) });
      // CYCL 0 runs without end; the space bar stops it where it is.
      const firstTime = async () => Number(/^\s*([\d.]+)/m.exec((await screenText(page)).split('\n')[1])?.[1]);
      await press('ArrowRight', 'Enter');
      await page.keyboard.type('0');
      await press('Enter', 'ArrowLeft', 'Enter');
      await page.waitForTimeout(600);
      await press('Space');
      await page.waitForTimeout(300);
      const stopped = await firstTime();
      await page.waitForTimeout(300);
      assert.equal(await firstTime(), stopped, 'the run has stopped');
      assert.ok(stopped > 100, `the run went on for a while: ${stopped} ms`);
      // F1 shows the help file, ESC goes back; the page stays alive throughout.
      await press('F1');
      await waitForScreen(page, /PgDn|PgUp|ESC/);
      await press('Escape');
      // SAVE 3, then EXIT: the page offers the set-up SAVE wrote.
      await waitForScreen(page, /Press ESC for SUBMENU/);
      await press(...Array(7).fill('ArrowRight'), 'Enter');
      await page.keyboard.type('3');
      await press('ArrowRight', 'ArrowRight', 'Enter');
      await page.waitForSelector('#console-engine [data-file="DEMO3.cnf"]', { timeout: 20000 });
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#console-engine [data-file="DEMO3.cnf"]')]);
      assert.equal(readFileSync(await download.path()).length, 505);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  it('opens a symbolic example, translates it as sigdesign source does and assembles it', async () => {
    const { page, errors } = await openPage(browser, server.url);
    const count = Number(await page.evaluate(() => document.body.dataset.assembled));
    await page.selectOption('#example', 'OSC.sgs');
    await page.waitForFunction((n) => Number(document.body.dataset.assembled) > n, count);
    assert.equal(await page.textContent('#source-name'), 'OSC.sgs');
    assert.equal(await page.inputValue('#form'), 'sgs');
    assert.ok(await page.$('#highlight .sgs-keyword'), 'the symbolic words are coloured');
    assert.equal(await page.$('#highlight .sgs-bad'), null);
    const symbolic = readFileSync(join(ROOT, 'examples/OSC.sgs'));
    const native = runNative('sigdesign', ['source', 'OSC.sgs'], { 'OSC.sgs': symbolic });
    // The five-field source shown as sigdesign writes it, coloured as the editor colours one.
    assert.equal(await page.isVisible('#translation'), true);
    assert.equal(await page.textContent('#five-field'), decodeCp866(native.files['OSC.SGA']).replace(/\r/g, ''));
    assert.ok(await page.$('#five-field .sga-op'));
    assert.match(await page.textContent('#messages'), /Ошибок: 0/);
    assert.match(await page.textContent('#listing'), /LDA /);
    await page.screenshot({ path: join(SHOTS, '8-symbolic.png') });
    const [sga] = await Promise.all([page.waitForEvent('download'), page.click('#download-five-field')]);
    assert.equal(sga.suggestedFilename(), 'OSC.SGA');
    assert.deepEqual(readFileSync(await sga.path()), native.files['OSC.SGA']);
    const [code] = await Promise.all([page.waitForEvent('download'), page.click('#download-code')]);
    assert.deepEqual(readFileSync(await code.path()), native.files['OSC.SGC']);
    const [own] = await Promise.all([page.waitForEvent('download'), page.click('#download-source')]);
    assert.equal(own.suggestedFilename(), 'OSC.sgs');
    assert.deepEqual(readFileSync(await own.path()), symbolic);

    // Errors at the symbolic lines: the translator's messages, no five-field source, no code.
    const bad = 'cell x, y\npass 20\nx <- IN4\ny = 1.5 * x\ny += 0.25 * z\n';
    await assembleText(page, bad);
    const said = runNative('sigdesign', ['source', 'OSC.sgs'], { 'OSC.sgs': Buffer.from(bad.replace(/\n/g, '\r\n')) });
    assert.equal(await page.textContent('#messages'), decodeCp866(said.err));
    assert.deepEqual(await page.$$eval('#gutter .bad', (lines) => lines.map((l) => l.textContent)), ['3', '4', '5']);
    assert.equal(await page.$$eval('#errors li', (items) => items.length), 3);
    assert.equal(await page.isVisible('#translation'), false);
    assert.equal(await page.isDisabled('#download-code'), true);
    assert.equal(await page.isDisabled('#download-five-field'), true);
    await page.screenshot({ path: join(SHOTS, '9-symbolic-errors.png') });
    // The same text taken as the five-field form is the assembler's business.
    await page.selectOption('#form', 'sga');
    await page.click('#assemble');
    await page.waitForFunction(() => /Ошибок: [1-9]/.test(document.getElementById('messages').textContent));
    assert.equal(await page.textContent('#source-name'), 'OSC.SGA');
    // A file whose name says neither form: its first line says which.
    for (const [name, bytes, form] of [['osc.txt', symbolic, 'sgs'], ['demo.txt', readFileSync(join(ROOT, 'examples/DEMO.SGA')), 'sga']]) {
      const before = Number(await page.evaluate(() => document.body.dataset.assembled));
      await dropFile(page, name, bytes);
      await page.waitForFunction((n) => Number(document.body.dataset.assembled) > n, before);
      assert.equal(await page.inputValue('#form'), form, name);
      assert.match(await page.textContent('#messages'), /Ошибок: 0/, name);
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('gives the simulator a data table and a set-up in its folder, and its commands read them', async () => {
    const { page, errors } = await openPage(browser, server.url);
    await page.click('[data-tab=console]');
    // 200 samples of 0.5 of full scale.
    const table = Buffer.alloc(400);
    for (let k = 0; k < 200; ++k) table.writeInt16LE(16384, 2 * k);
    await page.setInputFiles('#folder-add', { name: 'HALF.DAT', mimeType: 'application/octet-stream', buffer: table });
    await page.waitForSelector('#folder [data-file="HALF.DAT"]');
    // Dropped on this tab, a file goes into the folder too, and can be taken out.
    await dropFile(page, 'OTHER.DAT', table);
    await page.waitForSelector('#folder [data-file="OTHER.DAT"]');
    await page.click('#folder [data-file="OTHER.DAT"] button');
    assert.deepEqual(await page.$$eval('#folder li', (items) => items.map((i) => i.dataset.file)), ['HALF.DAT']);
    await page.click('#console-start');
    await waitForScreen(page, /CYCLE:0000/);
    await page.click('#terminal');
    const press = async (...keys) => { for (const key of keys) await page.keyboard.press(key); };
    // IN: data tables; IN0 reads HALF.DAT; IN1 a file that is not there, then NULL.
    await press('ArrowRight', 'ArrowRight', 'ArrowRight', 'Enter');
    await page.keyboard.type('1');
    await press('Enter');
    await waitForScreen(page, /Имя файла данных для входа IN0/);
    await page.keyboard.type('HALF.DAT');
    await press('Enter');
    await waitForScreen(page, /IN0 IN1 IN2 IN3/);
    await press('ArrowRight', 'Enter');
    await page.keyboard.type('NONE.DAT');
    await press('Enter');
    await waitForScreen(page, /Файла не существует/);
    await waitForScreen(page, /Имя файла данных для входа IN1/);
    await page.keyboard.type('NULL');
    await press('Enter', 'Escape');
    // SAVE 4 keeps the set-up (it names HALF.DAT); EXIT.
    await waitForScreen(page, /Press ESC for SUBMENU/);
    await press(...Array(4).fill('ArrowRight'), 'Enter');
    await page.keyboard.type('4');
    await press('ArrowRight', 'ArrowRight', 'Enter');
    await page.waitForSelector('#folder [data-file="DEMO4.cnf"]', { timeout: 20000 });
    // A new session: LOAD 4 brings the table back, and ten passes read it.
    await page.click('#console-start');
    await waitForScreen(page, /CYCLE:0000/);
    await page.click('#terminal');
    await press(...Array(8).fill('ArrowRight'), 'Enter');
    await page.keyboard.type('4');
    await press('ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'Enter');
    await page.keyboard.type('10');
    await press('Enter', 'ArrowLeft', 'Enter');
    // Ten lines of the work area, the last at 0.12 ms; y (M02) has come most of
    // the way to the table's 0.5 (0 without the table).
    await waitForScreen(page, /0\.120000/);
    await waitForScreen(page, /Press ESC for SUBMENU/);
    await page.screenshot({ path: join(SHOTS, '10-console-folder.png') });
    assert.match(await screenText(page), /M02:\+0\.4[5-8]/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('stops a long sweep at once and goes on working', async () => {
    const { page, errors } = await openPage(browser, server.url);
    await page.click('[data-tab=sweep]');
    await page.fill('#sweep-form [name=points]', '1000');
    await page.click('#sweep-form button[type=submit]');
    await page.waitForSelector('#stop', { state: 'visible' });
    await page.click('#stop');
    assert.equal(await page.textContent('#status'), 'остановлено');
    assert.equal(await page.isHidden('#stop'), true);
    const count = Number(await page.evaluate(() => document.body.dataset.assembled));
    await page.click('#assemble');
    await page.waitForFunction((n) => Number(document.body.dataset.assembled) > n, count);
    assert.match(await page.textContent('#messages'), /Ошибок: 0/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('takes a dropped WAV as an input and offers the output to play and download', async () => {
    const { page, errors } = await openPage(browser, server.url);
    await dropFile(page, 'tone.wav', sineWav(48000, 0.1, 1000), 'audio/wav');
    await page.waitForFunction(() => /tone\.wav/.test(document.getElementById('audio-name').textContent));
    await page.click('#run-form button[type=submit]');
    await page.waitForSelector('#run-results svg', { timeout: 30000 });
    assert.ok(await page.$('#run-results [data-file$=".wav"]'), 'a WAV to download');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#run-results [data-file$=".wav"]')]);
    const wav = readFileSync(await download.path());
    assert.equal(wav.toString('latin1', 0, 4), 'RIFF');
    assert.equal(wav.readUInt16LE(20), 3, 'floats');
    assert.equal(wav.readUInt32LE(24), 75000, 'at the pass rate');
    assert.ok(wav.length > 58 + 4 * 7000, 'one sample a pass for the 0.1 s');
    await page.screenshot({ path: join(SHOTS, '5-audio.png') });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('answers bad input with the programs\' messages and stays alive', async () => {
    const { page, errors } = await openPage(browser, server.url);
    const expectMessages = async (name, bytes) => {
      const native = runNative('sigasm', [name, 'F'], { [`${name}.SGA`]: bytes });
      const shown = await page.textContent('#messages');
      assert.ok(shown.startsWith(decodeCp866(native.out)), `${name}: ${shown}`);
    };
    // A source with errors: the counts, the marks, and the lines in the gutter.
    const bad = ';bad\nLDA M1 KP4 R00 IN0\nADD M2 M40 R1 NOP\nXYZ M1 M1 R00 NOP\nEOP\nEND\n';
    await assembleText(page, bad);
    await expectMessages('DEMO', Buffer.from(bad.replace(/\n/g, '\r\n')));
    assert.equal(await page.$$eval('#errors li', (items) => items.length), 2);
    assert.deepEqual(await page.$$eval('#gutter .bad', (lines) => lines.map((l) => l.textContent)), ['3', '4']);
    await page.screenshot({ path: join(SHOTS, '6-errors.png') });
    // The source downloads as the desk keeps it: CP866, CR LF.
    const [source] = await Promise.all([page.waitForEvent('download'), page.click('#download-source')]);
    assert.equal(source.suggestedFilename(), 'DEMO.SGA');
    assert.deepEqual(readFileSync(await source.path()), Buffer.from(bad.replace(/\n/g, '\r\n')));
    // 193 instructions: sigasm refuses the program.
    const long = `${'ADD M1 M1 R00 NOP\n'.repeat(193)}END\n`;
    await assembleText(page, long);
    await expectMessages('DEMO', Buffer.from(long.replace(/\n/g, '\r\n')));
    assert.equal(await page.isDisabled('#download-code'), true, 'no code file to download');
    assert.deepEqual(await page.$$eval('#gutter .bad', (lines) => lines.map((l) => l.textContent)), ['193']);
    // A binary file: opened as the source, and the assembler says what it makes of it.
    const binary = Buffer.from(Array.from({ length: 600 }, (_, k) => (k * 37 + 11) % 256));
    const count = Number(await page.evaluate(() => document.body.dataset.assembled));
    await dropFile(page, 'junk.bin', binary);
    await page.waitForFunction((n) => Number(document.body.dataset.assembled) > n, count);
    const native = runNative('sigasm', ['junk', 'F'], { 'junk.SGA': binary });
    assert.ok((await page.textContent('#messages')).startsWith(decodeCp866(native.out).split('\n')[0]));
    assert.equal(await page.textContent('#line-count'), '(1 строка)');
    await page.screenshot({ path: join(SHOTS, '7-binary.png') });
    // A code file: its source back through sigdis, assembled again to the same code.
    const code = runNative('sigasm', ['OSC'], { 'OSC.SGA': readFileSync(join(ROOT, 'examples/OSC.SGA')) }).files['OSC.SGC'];
    const before = Number(await page.evaluate(() => document.body.dataset.assembled));
    await dropFile(page, 'OSC.SGC', code);
    await page.waitForFunction((n) => Number(document.body.dataset.assembled) > n, before);
    assert.match(await page.inputValue('#source'), /^LDA /);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-code')]);
    assert.deepEqual(readFileSync(await download.path()), code);
    // The page still works: an example again.
    const opened = Number(await page.evaluate(() => document.body.dataset.assembled));
    await page.selectOption('#example', 'TONE.SGA');
    await page.waitForFunction((n) => Number(document.body.dataset.assembled) > n, opened);
    assert.match(await page.textContent('#messages'), /Ошибок: 0/);
    assert.equal(await page.textContent('#source-name'), 'TONE.SGA');
    // A source edited since its assembly is assembled again before it runs.
    const assemblies = Number(await page.evaluate(() => document.body.dataset.assembled));
    await page.fill('#source', `${await page.inputValue('#source')}\n`);
    await page.click('[data-tab=run]');
    await page.click('#run-form button[type=submit]');
    await page.waitForSelector('#run-results svg', { timeout: 30000 });
    assert.equal(Number(await page.evaluate(() => document.body.dataset.assembled)), assemblies + 1);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
