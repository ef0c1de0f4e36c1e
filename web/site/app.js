// The page: the source editor, the assembler, runs, sweeps and spectra, and the
// full-screen simulator on xterm.js. The programs run in the module (web/), in
// Web Workers (worker.js); what they write is what the desk programs write, and
// the page shows it. The build puts this module together: the tables made from
// the instruction tables and the symbolic form's words (web/page_tables.cpp:
// PROGRAM_LENGTH, ALU, ANALOG, CONSTANTS, CELLS, DAR, SHIFTS, SGS_WORDS, CP866,
// ...), the syntax of both forms (syntax.js: colourLine, colourSymbolicLine), then
// this code.

// ---- Texts: Russian, as the programs speak, and English. ----

const TEXTS = {
  ru: {
    title: 'Intel 2920 в браузере', example: 'Пример', open: 'Открыть файл', assemble: 'Ассемблировать',
    downloadSource: (ext) => `Скачать .${ext}`, downloadFiveField: 'Скачать .SGA', downloadCode: 'Скачать .SGC',
    source: 'Исходный текст', form: 'форма', formFiveField: 'пять полей (.SGA)', formSymbolic: 'символьная (.sgs)',
    dropHint: 'Файл .SGA, .sgs, .SGC или звук (WAV) можно бросить на страницу.',
    translated: 'Пятиполевой текст, сделанный из символьного:', translatedFrom: (sga, sgs) => `${sga} из ${sgs}`,
    folderAdd: 'Файлы в папку sigsim…', folderNote: 'Таблицы данных для IN и файлы .cnf для LOAD; их можно и бросить сюда.',
    folderRemove: 'убрать', folderLater: 'sigsim уже работает: файлы будут в его папке при следующем запуске.',
    tabListing: 'Листинг', tabRun: 'Прогон', tabSweep: 'АЧХ и ФЧХ', tabSpectrum: 'Спектр', tabConsole: 'Симулятор',
    passes: 'Проходов', clock: 'Частота, кГц', sines: 'Синусы (вход:мВ:Гц, через пробел)', audioInput: 'Звук на вход',
    run: 'Пуск', sweepIn: 'Вход', sweepOut: 'Выход', sweepFrom: 'От, Гц', sweepTo: 'До, Гц', sweepPoints: 'Точек',
    amplitude: 'Амплитуда, мВ', sweep: 'Снять характеристику', spectrum: 'Спектр', consoleStart: 'Запустить sigsim',
    consoleNote: 'Клавиши как в настольной версии; кнопки внизу дают те, что браузер забирает себе.', space: 'Пробел',
    loading: 'загрузка…', ready: 'готово', working: 'работаю…',
    lines: (n) => `${n} ${n % 10 === 1 && n % 100 !== 11 ? 'строка'
      : n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14) ? 'строки' : 'строк'}`,
    assembled: (ms) => `ассемблировано за ${ms} мс`, translatedIn: (ms) => `переведено и ассемблировано за ${ms} мс`,
    notTranslated: 'символьный текст не переведён', errorsAt: 'Ошибки:', line: 'строка',
    noCode: 'Сначала ассемблируйте программу.', crashed: 'Модуль остановился с ошибкой; он запущен заново:',
    engineTail: 'движок с хвостовыми вызовами', enginePlain: 'обычный движок',
    waitAtomics: 'ожидание клавиш: Atomics', waitSuspend: 'ожидание клавиш: JSPI', waitAsyncify: 'ожидание клавиш: Asyncify',
    consoleEnded: (s) => `sigsim завершился (код ${s}).`, play: 'Слушать выход', downloadWav: 'Скачать WAV',
    downloadCsv: 'Скачать CSV', downloadSvg: 'Скачать SVG', audioLoaded: (name, s) => `${name}: ${s} с`,
    audioFailed: (name) => `Браузер не разобрал звук в ${name}.`, audioRate: (r) => `Частота проходов ${r} Гц вне 3000..768000 Гц: звук не пересчитать.`,
    binarySource: 'Файл не похож на текст; он открыт как исходный текст, ассемблер скажет, что в нём не так.',
    status: 'Код возврата', language: 'English', stop: 'Стоп', stopped: 'остановлено',
  },
  en: {
    title: 'Intel 2920 in the browser', example: 'Example', open: 'Open file', assemble: 'Assemble',
    downloadSource: (ext) => `Download .${ext}`, downloadFiveField: 'Download .SGA', downloadCode: 'Download .SGC',
    source: 'Source', form: 'form', formFiveField: 'five fields (.SGA)', formSymbolic: 'symbolic (.sgs)',
    dropHint: 'A .SGA, .sgs, .SGC or sound (WAV) file can be dropped on the page.',
    translated: 'The five-field source made from the symbolic one:', translatedFrom: (sga, sgs) => `${sga} from ${sgs}`,
    folderAdd: 'Files into sigsim\'s folder…', folderNote: 'Data tables for IN and .cnf files for LOAD; they can be dropped here too.',
    folderRemove: 'remove', folderLater: 'sigsim is running: the files will be in its folder from its next start.',
    tabListing: 'Listing', tabRun: 'Run', tabSweep: 'Bode', tabSpectrum: 'Spectrum', tabConsole: 'Simulator',
    passes: 'Passes', clock: 'Clock, kHz', sines: 'Sines (input:mV:Hz, blank-separated)', audioInput: 'Sound into',
    run: 'Run', sweepIn: 'Input', sweepOut: 'Output', sweepFrom: 'From, Hz', sweepTo: 'To, Hz', sweepPoints: 'Points',
    amplitude: 'Amplitude, mV', sweep: 'Sweep', spectrum: 'Spectrum', consoleStart: 'Start sigsim',
    consoleNote: 'Keys as on the desk; the buttons below give those the browser keeps for itself.', space: 'Space',
    loading: 'loading…', ready: 'ready', working: 'working…', lines: (n) => `${n} line${n === 1 ? '' : 's'}`,
    assembled: (ms) => `assembled in ${ms} ms`, translatedIn: (ms) => `translated and assembled in ${ms} ms`,
    notTranslated: 'the symbolic source was not translated', errorsAt: 'Errors:', line: 'line',
    noCode: 'Assemble the program first.', crashed: 'The module stopped with an error; it has been restarted:',
    engineTail: 'engine with tail calls', enginePlain: 'plain engine',
    waitAtomics: 'key wait: Atomics', waitSuspend: 'key wait: JSPI', waitAsyncify: 'key wait: Asyncify',
    consoleEnded: (s) => `sigsim ended (status ${s}).`, play: 'Play the output', downloadWav: 'Download WAV',
    downloadCsv: 'Download CSV', downloadSvg: 'Download SVG', audioLoaded: (name, s) => `${name}: ${s} s`,
    audioFailed: (name) => `The browser could not decode the sound in ${name}.`,
    audioRate: (r) => `The pass rate ${r} Hz is outside 3000..768000 Hz: the sound cannot be resampled.`,
    binarySource: 'The file does not look like text; it is opened as the source, and the assembler says what is wrong.',
    status: 'Exit status', language: 'Русский', stop: 'Stop', stopped: 'stopped',
  },
};
let language = localStorage.getItem('sig2920-language') === 'en' ? 'en' : 'ru';
const text = (key, ...args) => {
  const t = TEXTS[language][key];
  return typeof t === 'function' ? t(...args) : t;
};
function applyLanguage() {
  document.documentElement.lang = language;
  for (const element of document.querySelectorAll('[data-text]')) element.textContent = text(element.dataset.text);
  $('language').textContent = text('language');
  document.title = `sig2920: ${text('title')}`;
}

const $ = (id) => document.getElementById(id);
const setStatus = (message) => { $('status').textContent = message; };

// ---- CP866: every text of the programs, and every file they read and write. ----

const FROM_CP866 = CP866.map((cp) => String.fromCharCode(cp));
const TO_CP866 = new Map(CP866.map((cp, byte) => [cp, byte]));
export function decodeCp866(bytes) {
  let out = '';
  for (const b of bytes) out += FROM_CP866[b];
  return out;
}
export function encodeCp866(string) {
  const out = [];
  for (const ch of string) {
    const byte = TO_CP866.get(ch.codePointAt(0));
    out.push(byte === undefined ? 0x3f : byte);
  }
  return new Uint8Array(out);
}

// ---- The editor. ----

// The editor holds one of the two forms: 'sga', the five-field source sigasm
// reads, or 'sgs', the symbolic source that sigdesign source makes one from.
const EXTENSION = { sga: 'SGA', sgs: 'sgs' };
const editor = {
  name: 'DEMO',
  form: 'sga',
  badLines: new Set(),
  get fileName() { return `${this.name}.${EXTENSION[this.form]}`; },
  get text() { return $('source').value; },
  set text(value) {
    $('source').value = value;
    this.render();
  },
  render() {
    const lines = this.text.split('\n');
    const highlight = $('highlight');
    highlight.textContent = '';
    highlight.append(coloured(lines, this.form), '\n');
    const gutter = $('gutter');
    gutter.textContent = '';
    for (let k = 1; k <= lines.length; ++k) {
      const number = document.createElement('div');
      number.textContent = k;
      if (this.badLines.has(k)) number.className = 'bad';
      gutter.append(number);
    }
    $('line-count').textContent = `(${text('lines', lines.length)})`;
    $('source-name').textContent = this.fileName;
    $('form').value = this.form;
    $('download-source').textContent = text('downloadSource', EXTENSION[this.form]);
    $('download-five-field').hidden = this.form !== 'sgs';
  },
  // The source as the desk keeps it: CP866, CR LF line ends.
  bytes() { return encodeCp866(this.text.replace(/\r?\n/g, '\r\n')); },
  goTo(line) {
    const area = $('source');
    const lines = this.text.split('\n');
    let offset = 0;
    for (let k = 0; k < line - 1 && k < lines.length; ++k) offset += lines[k].length + 1;
    area.focus();
    area.setSelectionRange(offset, offset + (lines[line - 1] || '').length);
    $('editor').scrollTop = Math.max(0, (line - 5) * parseFloat(getComputedStyle($('highlight')).lineHeight));
  },
};

// Lines of a source in `form` as coloured pieces, for the editor and for the
// five-field source made from a symbolic one.
function coloured(lines, form) {
  const state = { ended: false };
  const fragment = document.createDocumentFragment();
  lines.forEach((line, k) => {
    const pieces = form === 'sgs' ? colourSymbolicLine(line) : colourLine(line, state);
    for (const [cls, piece] of pieces) {
      if (!piece) continue;
      if (cls) {
        const span = document.createElement('span');
        span.className = cls;
        span.textContent = piece;
        fragment.append(span);
      } else {
        fragment.append(piece);
      }
    }
    if (k + 1 < lines.length) fragment.append('\n');
  });
  return fragment;
}

// The form a file holds: by its name (.sgs, or .SGA and .SGC, in any letter
// case), else by its first line: a symbolic source names itself there, as every
// example does ("; DEMO.sgs: ..."), where one written from it names the .SGA.
function formOf(fileName, text) {
  if (/\.sgs$/i.test(fileName)) return 'sgs';
  if (/\.sg[ac]$/i.test(fileName)) return 'sga';
  return /^[ \t]*;[ \t]*[^ \t;]+\.sgs\b/i.test(text.split('\n', 1)[0]) ? 'sgs' : 'sga';
}

// A name the programs can take: letters, digits, '_' and '-', as on the desk.
const programName = (fileName) => (fileName.replace(/\.[^.]*$/, '').replace(/[^A-Za-z0-9_-]/g, '_') || 'PROG').slice(0, 40);

// ---- The module in workers. ----

// Whether this browser runs wasm tail calls: a module whose one function is a
// return_call validates only there.
const TAIL_CALLS = WebAssembly.validate(new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x04, 0x01, 0x60, 0x00, 0x00,
  0x03, 0x02, 0x01, 0x00, 0x0a, 0x06, 0x01, 0x04, 0x00, 0x12, 0x00, 0x0b]));
const FLAVOUR = new URLSearchParams(location.search).get('engine') || (TAIL_CALLS ? 'tail' : 'plain');

class Tools {
  constructor() { this.start(); }
  // Ends the program running now (the worker with it) and starts a fresh worker;
  // what was waiting for it is rejected with a `stopped` error.
  cancel() {
    this.worker.terminate();
    for (const request of this.pending.values()) request.reject(Object.assign(new Error('stopped'), { stopped: true }));
    this.start();
  }
  start() {
    this.worker = new Worker(new URL('worker.js', import.meta.url), { type: 'module' });
    this.pending = new Map();
    this.nextId = 1;
    this.ready = new Promise((resolve, reject) => {
      this.worker.onmessage = ({ data }) => {
        if (data.ready) return resolve();
        if (data.failed) {
          // A module that did not load: the tools' own (nothing runs), or the
          // symbolic one on the first translation (what waits for it is told).
          for (const request of this.pending.values()) request.reject(new Error(data.failed));
          this.pending.clear();
          return reject(new Error(data.failed));
        }
        const request = this.pending.get(data.id);
        if (!request) return;
        this.pending.delete(data.id);
        if (data.crashed) {
          request.reject(new Error(data.crashed));
          this.start();
        } else {
          request.resolve(data);
        }
      };
    });
    this.worker.postMessage({ kind: 'tools', flavour: FLAVOUR });
  }
  // Runs `program` with `args` on `files`; resolves to {status, out, err, files}
  // with the texts decoded from CP866.
  async run(program, args, files, want = []) {
    await this.ready;
    const id = this.nextId++;
    $('stop').hidden = false;
    const answer = await new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.worker.postMessage({ id, program, args, files, want });
    }).finally(() => { $('stop').hidden = this.pending.size === 0; });
    return { ...answer, outText: decodeCp866(answer.out || []), errText: decodeCp866(answer.err || []) };
  }
}
const tools = new Tools();

// ---- Downloads. ----

function download(name, bytes, type = 'application/octet-stream') {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}
function downloadButton(label, name, bytes, type) {
  const button = document.createElement('button');
  button.textContent = label;
  button.dataset.file = name;
  button.onclick = () => download(name, bytes, type);
  return button;
}

// ---- Assemble. ----

const assembled = { name: null, form: null, text: null, code: null, listing: null, fiveField: null };

// The lines of "NAME:LINE:COLUMN: message" diagnostics (sigasm --strict's and
// sigdesign source's) as links in the error list and marks in the gutter.
function showDiagnostics(errText) {
  const errors = $('errors');
  errors.textContent = '';
  editor.badLines = new Set();
  for (const lineText of errText.split('\n')) {
    const m = /^[^:]*:(\d+):(\d+): (.*)$/.exec(lineText);
    if (!m) continue;
    const line = Number(m[1]);
    editor.badLines.add(line);
    const item = document.createElement('li');
    const link = document.createElement('a');
    link.href = '#';
    link.textContent = `${text('line')} ${line}`;
    link.onclick = (event) => { event.preventDefault(); editor.goTo(line); };
    item.append(link, `: ${m[3]}`);
    errors.append(item);
  }
}

// A symbolic source: its five-field source and code as sigdesign source makes
// them, or its diagnostics. Resolves to the five-field bytes, or null.
async function translate(name) {
  const run = await tools.run('sigdesign', ['source', `${name}.sgs`], { [`${name}.sgs`]: editor.bytes() }, [`${name}.SGA`]);
  const fiveField = run.status === 0 ? run.files[`${name}.SGA`] : null;
  assembled.fiveField = fiveField;
  $('translation').hidden = !fiveField;
  $('translation-name').textContent = text('translatedFrom', `${name}.SGA`, `${name}.sgs`);
  $('five-field').textContent = '';
  if (fiveField) $('five-field').append(coloured(sourceText(fiveField).split('\n'), 'sga'));
  if (!fiveField) {
    $('messages').textContent = run.errText || text('notTranslated');
    showDiagnostics(run.errText);
  }
  return fiveField;
}

async function assemble() {
  const started = performance.now();
  setStatus(text('working'));
  const { name, form } = editor;
  assembled.name = name;
  assembled.form = form;
  assembled.text = editor.text;
  assembled.code = null;
  assembled.listing = null;
  assembled.fiveField = null;
  $('listing').textContent = '';
  let run = null;
  const source = form === 'sgs' ? await translate(name) : editor.bytes();
  if (source) {
    // The desk's listing run, then (for a five-field source) the strict run for
    // the lines of the bad fields; a translated source has had its own.
    const files = { [`${name}.SGA`]: source };
    run = await tools.run('sigasm', [name, 'F'], files, [`${name}.SGC`, `${name}.lst`]);
    assembled.code = run.files[`${name}.SGC`];
    assembled.listing = run.files[`${name}.lst`];
    $('messages').textContent = run.outText + (run.status ? `\n${text('status')} ${run.status}` : '');
    $('listing').textContent = assembled.listing ? decodeCp866(assembled.listing) : '';
    if (form === 'sga') showDiagnostics((await tools.run('sigasm', ['--strict', name], files)).errText);
    else showDiagnostics('');
  }
  if (form === 'sga') $('translation').hidden = true;
  editor.render();
  $('download-code').disabled = !assembled.code;
  $('download-five-field').disabled = !assembled.fiveField;
  const ms = Math.round(performance.now() - started);
  setStatus(form === 'sgs' && source ? text('translatedIn', ms) : form === 'sgs' ? text('notTranslated') : text('assembled', ms));
  if (window.sigFirstAssembled === undefined) window.sigFirstAssembled = performance.now();
  document.body.dataset.assembled = String(Number(document.body.dataset.assembled || 0) + 1);
  return run;
}

// ---- Runs, sweeps and spectra through sigrun. ----

function sineArguments(field) {
  const args = [];
  for (const sine of field.trim().split(/\s+/).filter(Boolean)) args.push('--sine', sine);
  return args;
}

function showResult(container, answer, extra = []) {
  container.textContent = '';
  if (answer.errText) {
    const message = document.createElement('div');
    message.className = 'message';
    message.textContent = answer.errText;
    container.append(message);
  }
  const downloads = document.createElement('div');
  downloads.className = 'downloads';
  const svg = answer.files['plot.svg'];
  if (svg) {
    const picture = document.createElement('div');
    picture.className = 'picture';
    const parsed = new DOMParser().parseFromString(new TextDecoder().decode(svg), 'image/svg+xml');
    const root = parsed.documentElement;
    if (root && root.localName === 'svg') {
      for (const script of root.querySelectorAll('script')) script.remove();
      picture.append(document.importNode(root, true));
      container.append(picture);
    }
    downloads.append(downloadButton(text('downloadSvg'), `${assembled.name}.svg`, svg, 'image/svg+xml'));
  }
  const csv = answer.files['out.csv'];
  if (csv) downloads.append(downloadButton(text('downloadCsv'), `${assembled.name}.csv`, csv, 'text/csv'));
  downloads.append(...extra);
  container.append(downloads);
  const report = answer.outText || (csv ? new TextDecoder().decode(csv.subarray(0, 4000)) : '');
  if (report) {
    const pre = document.createElement('pre');
    pre.className = 'report';
    pre.textContent = report;
    container.append(pre);
  }
}

async function needCode(container) {
  // The code of the source as it stands now.
  if (!assembled.code || assembled.name !== editor.name || assembled.form !== editor.form || assembled.text !== editor.text) {
    await assemble();
  }
  if (!assembled.code) {
    container.textContent = text('noCode');
    return false;
  }
  return true;
}

function codeFiles() { return { [`${assembled.name}.SGC`]: assembled.code }; }

async function runProgram(form) {
  const container = $('run-results');
  if (!(await needCode(container))) return;
  setStatus(text('working'));
  const files = codeFiles();
  const args = [`${assembled.name}.SGC`, '-n', form.passes.value, '--clock', form.clock.value];
  const audioInput = form['audio-input'].value;
  if (audioInput !== '' && audio.input) {
    const table = await audio.table(form.clock.value);
    if (table.message) {
      container.textContent = table.message;
      return;
    }
    files['audio.dat'] = table.bytes;
    args[2] = String(table.passes);
    args.push('--table', `${audioInput}:audio.dat`);
  } else {
    args.push(...sineArguments(form.sines.value));
  }
  args.push('--csv', 'out.csv', '--plot', 'plot.svg');
  const answer = await tools.run('sigrun', args, files, ['out.csv', 'plot.svg']);
  const extra = [];
  const csv = answer.files['out.csv'];
  if (csv) {
    const output = audio.fromCsv(new TextDecoder().decode(csv));
    if (output) {
      const play = document.createElement('button');
      play.textContent = text('play');
      play.onclick = () => audio.play(output);
      extra.push(play, downloadButton(text('downloadWav'), `${assembled.name}.wav`, audio.wav(output), 'audio/wav'));
    }
  }
  showResult(container, answer, extra);
  setStatus(text('ready'));
}

async function runSweep(form) {
  const container = $('sweep-results');
  if (!(await needCode(container))) return;
  setStatus(text('working'));
  const sweep = `${form.in.value}:${form.out.value}:${form.from.value}:${form.to.value}:${form.points.value}`;
  const args = [`${assembled.name}.SGC`, '--sweep', sweep, '--amplitude', form.amplitude.value,
    '--clock', form.clock.value, '--csv', 'out.csv', '--plot', 'plot.svg'];
  showResult(container, await tools.run('sigrun', args, codeFiles(), ['out.csv', 'plot.svg']));
  setStatus(text('ready'));
}

async function runSpectrum(form) {
  const container = $('spectrum-results');
  if (!(await needCode(container))) return;
  setStatus(text('working'));
  const args = [`${assembled.name}.SGC`, '-n', form.passes.value, '--clock', form.clock.value,
    ...sineArguments(form.sines.value), '--spectrum', '--csv', 'out.csv', '--plot', 'plot.svg', '--quiet'];
  showResult(container, await tools.run('sigrun', args, codeFiles(), ['out.csv', 'plot.svg']));
  setStatus(text('ready'));
}

// ---- Audio: a dropped file in (the browser decodes it), the output out. ----

const audio = {
  input: null,  // {name, buffer: AudioBuffer}
  context: null,
  ctx() {
    if (!this.context) this.context = new AudioContext();
    return this.context;
  },
  async load(file) {
    try {
      const buffer = await this.ctx().decodeAudioData(await file.arrayBuffer());
      this.input = { name: file.name, buffer };
      $('audio-name').textContent = text('audioLoaded', file.name, buffer.duration.toFixed(2));
      if ($('run-form')['audio-input'].value === '') $('run-form')['audio-input'].value = '0';
      return true;
    } catch {
      $('audio-name').textContent = text('audioFailed', file.name);
      return false;
    }
  },
  // The pass rate of the assembled program at `clock` kHz, from the time of 1000
  // passes (silent generators on every input, so that no sampling stops them).
  async passRate(clock) {
    const silence = [0, 1, 2, 3].flatMap((input) => ['--sine', `${input}:0:1`]);
    const answer = await tools.run('sigrun', [`${assembled.name}.SGC`, '-n', '1000', '--clock', String(clock), ...silence,
      '--csv', '-', '--quiet'], codeFiles());
    const rows = answer.outText.split('\n').filter(Boolean);
    return (1000 * (rows.length - 1)) / Number(rows[rows.length - 1].split(',')[1]);
  },
  // The sound resampled by the browser to one sample a pass, as a data table of
  // 16-bit samples (full scale 1.0 = 32767).
  async table(clock) {
    const rate = await this.passRate(clock);
    if (!(rate >= 3000 && rate <= 768000)) return { message: text('audioRate', rate.toFixed(3)) };
    const { buffer } = this.input;
    const frames = Math.max(1, Math.floor(buffer.duration * rate));
    const offline = new OfflineAudioContext(1, frames, rate);
    const source = offline.createBufferSource();
    source.buffer = buffer;
    source.connect(offline.destination);
    source.start();
    const rendered = (await offline.startRendering()).getChannelData(0);
    const bytes = new Uint8Array(frames * 2);
    const view = new DataView(bytes.buffer);
    for (let k = 0; k < frames; ++k) {
      view.setInt16(k * 2, Math.max(-32768, Math.min(32767, Math.round(rendered[k] * 32767))), true);
    }
    return { bytes, passes: frames };
  },
  // The first used output of a CSV as samples at the pass rate.
  fromCsv(csv) {
    const rows = csv.split('\n').filter(Boolean);
    if (rows.length < 3) return null;
    const first = rows[1].split(',');
    const channel = first.findIndex((v, k) => k >= 2 && v !== '');
    if (channel < 0) return null;
    // Pass k ends at (k + 1) passes' time: the rate from the last row's time.
    const step = Number(rows[rows.length - 1].split(',')[1]) / (rows.length - 1);
    const samples = new Float32Array(rows.length - 1);
    for (let k = 1; k < rows.length; ++k) samples[k - 1] = Number(rows[k].split(',')[channel]) || 0;
    return { samples, rate: Math.round(1000 / step), channel: channel - 2 };
  },
  play(output) {
    const context = this.ctx();
    const rate = Math.max(3000, Math.min(768000, output.rate));
    const buffer = context.createBuffer(1, output.samples.length, rate);
    buffer.copyToChannel(output.samples, 0);
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination);
    source.start();
  },
  // A WAV file of 32-bit float samples, as sigrun's --audio-out writes .wav.
  wav(output) {
    const { samples, rate } = output;
    const bytes = new Uint8Array(58 + samples.length * 4);
    const view = new DataView(bytes.buffer);
    const ascii = (at, s) => { for (let k = 0; k < s.length; ++k) bytes[at + k] = s.charCodeAt(k); };
    ascii(0, 'RIFF'); view.setUint32(4, 50 + samples.length * 4, true); ascii(8, 'WAVE');
    ascii(12, 'fmt '); view.setUint32(16, 18, true); view.setUint16(20, 3, true); view.setUint16(22, 1, true);
    view.setUint32(24, rate, true); view.setUint32(28, rate * 4, true); view.setUint16(32, 4, true);
    view.setUint16(34, 32, true); view.setUint16(36, 0, true);
    ascii(38, 'fact'); view.setUint32(42, 4, true); view.setUint32(46, samples.length, true);
    ascii(50, 'data'); view.setUint32(54, samples.length * 4, true);
    for (let k = 0; k < samples.length; ++k) view.setFloat32(58 + k * 4, samples[k], true);
    return bytes;
  },
};

// ---- The full-screen simulator: sigsim on xterm.js, in a worker. ----

// The DOS colours as xterm.js's 16 ANSI colours (ANSI red is DOS red, yellow DOS brown...).
const DOS_THEME = {
  background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
  black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500', blue: '#0000aa', magenta: '#aa00aa',
  cyan: '#00aaaa', white: '#aaaaaa', brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55',
  brightYellow: '#ffff55', brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
};
// The keys the buttons give, as xterm.js would send them.
const KEY_BUTTONS = [
  ['ESC', '\x1b'], ['F1', '\x1bOP'], ['F7', '\x1b[18~'], ['F8', '\x1b[19~'], ['←', '\x1b[D'], ['→', '\x1b[C'],
  ['↑', '\x1b[A'], ['↓', '\x1b[B'], ['PgUp', '\x1b[5~'], ['PgDn', '\x1b[6~'], ['Enter', '\r'], ['space', ' '],
];
const KEY_RING_BYTES = 65536;
const CAN_SHARE = typeof SharedArrayBuffer === 'function' && self.crossOriginIsolated === true;
const CAN_SUSPEND = typeof WebAssembly.Suspending === 'function' && typeof WebAssembly.promising === 'function';

const simulator = {
  terminal: null,
  worker: null,
  ring: null,
  help: null,
  // The simulator's folder beyond the program's own files: what the user put there
  // (data tables, .cnf files) and the .cnf files its sessions saved, by name. It is
  // laid out afresh at every start, as the desk's folder would stand.
  folder: new Map(),
  showing() { return !$('tab-console').hidden; },
  async addFiles(files) {
    for (const file of files) this.folder.set(file.name, new Uint8Array(await file.arrayBuffer()));
    this.showFolder();
    if (this.worker && files.length) $('console-engine').textContent = text('folderLater');
  },
  showFolder() {
    const list = $('folder');
    list.textContent = '';
    for (const [name, bytes] of [...this.folder].sort(([a], [b]) => a.localeCompare(b))) {
      const item = document.createElement('li');
      item.dataset.file = name;
      const remove = document.createElement('button');
      remove.textContent = text('folderRemove');
      remove.onclick = () => { this.folder.delete(name); this.showFolder(); };
      item.append(`${name} (${bytes.length}) `, remove);
      list.append(item);
    }
  },
  // xterm.js is loaded when the simulator is first shown, not with the page.
  async open() {
    if (this.terminal) return;
    const { Terminal } = await import('./vendor/xterm.mjs');
    if (this.terminal) return;
    this.terminal = new Terminal({
      cols: 80, rows: 25, fontFamily: '"DejaVu Sans Mono", monospace', fontSize: 16, theme: DOS_THEME,
      cursorBlink: true, scrollback: 0, allowProposedApi: false, customGlyphs: true,
    });
    this.terminal.open($('terminal'));
    this.terminal.onData((data) => this.send(new TextEncoder().encode(data)));
    this.terminal.onBell(() => this.beep());
    // Keys the browser would take for itself go to the terminal.
    this.terminal.attachCustomKeyEventHandler((event) => {
      if (/^F\d+$/.test(event.key)) event.preventDefault();
      return true;
    });
    const keys = $('keys');
    for (const [label, sequence] of KEY_BUTTONS) {
      const button = document.createElement('button');
      button.textContent = label === 'space' ? text('space') : label;
      button.onclick = () => { this.send(new TextEncoder().encode(sequence)); this.terminal.focus(); };
      keys.append(button);
    }
  },
  beep() {
    try {
      const context = audio.ctx();
      const tone = context.createOscillator();
      const gain = context.createGain();
      gain.gain.value = 0.05;
      tone.frequency.value = 880;
      tone.connect(gain).connect(context.destination);
      tone.start();
      tone.stop(context.currentTime + 0.12);
    } catch { /* no sound: the bell is only heard */ }
  },
  send(bytes) {
    if (!this.worker) return;
    // Chunks of at most 200 bytes, cut between characters (a paste); the terminal
    // reads one chunk at a time into a buffer of 256.
    for (let at = 0; at < bytes.length;) {
      let end = Math.min(bytes.length, at + 200);
      while (end < bytes.length && (bytes[end] & 0xc0) === 0x80) --end;
      const chunk = bytes.subarray(at, end);
      at = end;
      if (this.ring) this.writeRing(chunk);
      else this.worker.postMessage({ keys: chunk.slice() });
    }
  },
  writeRing(chunk) {
    const offsets = new Int32Array(this.ring, 0, 2);
    const ring = new Uint8Array(this.ring, 8);
    const write = Atomics.load(offsets, 0);
    if (write + 2 + chunk.length - Atomics.load(offsets, 1) > ring.length) return;  // full: the key is lost
    const put = (offset, byte) => { ring[offset % ring.length] = byte; };
    put(write, chunk.length & 0xff);
    put(write + 1, chunk.length >> 8);
    chunk.forEach((b, k) => put(write + 2 + k, b));
    Atomics.store(offsets, 0, write + 2 + chunk.length);
    Atomics.notify(offsets, 0);
  },
  async start() {
    await this.open();
    if (!(await needCode($('console-engine')))) return;
    if (this.worker) this.worker.terminate();
    if (!this.help) this.help = new Uint8Array(await (await fetch('examples/sgh.hlp')).arrayBuffer());
    this.terminal.reset();
    // How the worker waits for keys: in shared memory, by suspending the wasm, or
    // in the build whose stack Asyncify unwinds (the plain engine); ?wait= forces one.
    const possible = [CAN_SHARE && 'atomics', CAN_SUSPEND && 'suspend', 'asyncify'].filter(Boolean);
    const asked = new URLSearchParams(location.search).get('wait');
    const wait = possible.includes(asked) ? asked : possible[0];
    this.ring = wait === 'atomics' ? new SharedArrayBuffer(8 + KEY_RING_BYTES) : null;
    const flavour = wait === 'asyncify' ? 'asyncify' : FLAVOUR;
    $('console-engine').textContent = `${text(flavour === 'tail' ? 'engineTail' : 'enginePlain')}, ${text(
      { atomics: 'waitAtomics', suspend: 'waitSuspend', asyncify: 'waitAsyncify' }[wait])}`;
    const worker = new Worker(new URL('worker.js', import.meta.url), { type: 'module' });
    this.worker = worker;
    worker.onmessage = ({ data }) => {
      if (data.screen) this.terminal.write(data.screen);
      if (data.failed) $('console-engine').textContent = data.failed;
      if (data.exit !== undefined) {
        const said = data.out && data.out.length ? decodeCp866(data.out) : '';
        $('console-engine').textContent = `${text('consoleEnded', data.exit)} ${said}${data.crashed || ''}`;
        // The set-ups SAVE wrote, to keep, and in the folder for the next start.
        for (const [name, bytes] of Object.entries(data.files || {})) {
          if (!/\.cnf$/i.test(name)) continue;
          $('console-engine').append(' ', downloadButton(name, name, bytes));
          this.folder.set(name, bytes);
        }
        this.showFolder();
        if (this.worker === worker) this.worker = null;
        worker.terminate();
      }
    };
    // The user's files, then the help (unless the user gave one) and the program's
    // own code and listing, which are the assembled ones whatever the folder held.
    const files = { 'sgh.hlp': this.help, ...Object.fromEntries(this.folder), [`${assembled.name}.SGC`]: assembled.code };
    if (assembled.listing) files[`${assembled.name}.lst`] = assembled.listing;
    worker.postMessage({ kind: 'console', flavour, name: `${assembled.name}.SGC`, files, keys: this.ring });
    this.terminal.focus();
  },
};

// ---- Files: opening, dropping, examples. ----

// Bytes that a text file would not hold (NUL, most control bytes).
const looksBinary = (bytes) => bytes.subarray(0, 4096).some((b) => b < 0x09 || (b > 0x0d && b < 0x20 && b !== 0x1a));

async function openFile(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const lower = file.name.toLowerCase();
  if (/\.(wav|flac|ogg|oga|mp3|m4a|aac|opus|webm)$/.test(lower) || file.type.startsWith('audio/')) {
    await audio.load(file);
    showTab('run');
    return;
  }
  if (simulator.showing() && !/\.(sga|sgs|sgc)$/.test(lower)) {
    // On the simulator's tab a file goes into its folder (a data table, a .cnf).
    simulator.addFiles([file]);
    return;
  }
  editor.name = programName(file.name);
  if (lower.endsWith('.sgc')) {
    // A code file: its source back from sigdis, then assembled again.
    const answer = await tools.run('sigdis', [`${editor.name}.SGC`], { [`${editor.name}.SGC`]: bytes }, [`${editor.name}.SGA`]);
    const source = answer.files[`${editor.name}.SGA`];
    editor.form = 'sga';
    editor.text = source ? sourceText(source) : '';
    if (!source) $('messages').textContent = answer.outText;
  } else {
    const source = sourceText(bytes);
    editor.form = formOf(file.name, source);
    editor.text = source;
    $('drop-hint').textContent = text(looksBinary(bytes) ? 'binarySource' : 'dropHint');
  }
  await assemble();
  showTab('listing');
}

// A source file's bytes as the editor's text: CP866, CR dropped, up to a Ctrl-Z.
function sourceText(bytes) {
  const end = bytes.indexOf(0x1a);
  return decodeCp866(end >= 0 ? bytes.subarray(0, end) : bytes).replace(/\r/g, '');
}

// An example by its file name (DEMO.SGA, DEMO.sgs).
async function openExample(fileName) {
  const bytes = new Uint8Array(await (await fetch(`examples/${fileName}`)).arrayBuffer());
  const source = sourceText(bytes);
  editor.name = programName(fileName);
  editor.form = formOf(fileName, source);
  editor.text = source;
  await assemble();
}

function showTab(name) {
  for (const button of document.querySelectorAll('#tabs button')) button.classList.toggle('active', button.dataset.tab === name);
  for (const tab of document.querySelectorAll('.tab')) tab.hidden = tab.id !== `tab-${name}`;
  if (name === 'console') guard(() => simulator.open())();
}

// ---- Start. ----

function guard(action) {
  return (...args) => action(...args).catch((error) => {
    if (error.stopped) return setStatus(text('stopped'));
    setStatus(`${text('crashed')} ${error.message}`);
    console.error(error);
  });
}

async function main() {
  applyLanguage();
  setStatus(text('loading'));
  const source = $('source');
  source.addEventListener('input', () => editor.render());
  source.addEventListener('scroll', () => { source.scrollTop = 0; });
  source.addEventListener('keydown', (event) => {
    if (event.key === 'Tab') {
      event.preventDefault();
      document.execCommand('insertText', false, ' ');
    }
  });
  $('language').onclick = () => {
    language = language === 'ru' ? 'en' : 'ru';
    localStorage.setItem('sig2920-language', language);
    applyLanguage();
    editor.render();
  };
  $('assemble').onclick = guard(assemble);
  $('stop').onclick = () => tools.cancel();
  $('download-source').onclick = () => download(editor.fileName, editor.bytes());
  $('download-five-field').onclick = () => assembled.fiveField && download(`${assembled.name}.SGA`, assembled.fiveField);
  $('form').onchange = () => {
    editor.form = $('form').value;
    editor.render();
  };
  $('folder-add').onchange = (event) => {
    simulator.addFiles([...event.target.files]);
    event.target.value = '';
  };
  $('download-code').onclick = () => assembled.code && download(`${assembled.name}.SGC`, assembled.code);
  $('open').onchange = guard(async (event) => { if (event.target.files[0]) await openFile(event.target.files[0]); });
  for (const button of document.querySelectorAll('#tabs button')) button.onclick = () => showTab(button.dataset.tab);
  for (const [id, action] of [['run-form', runProgram], ['sweep-form', runSweep], ['spectrum-form', runSpectrum]]) {
    $(id).onsubmit = (event) => { event.preventDefault(); guard(action)(event.target); };
  }
  $('console-start').onclick = guard(() => simulator.start());
  document.addEventListener('dragover', (event) => { event.preventDefault(); document.body.classList.add('dragging'); });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', guard(async (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    // Several files go into the simulator's folder; elsewhere the first is opened.
    const files = [...event.dataTransfer.files];
    for (const file of simulator.showing() ? files : files.slice(0, 1)) await openFile(file);
  }));
  const names = await (await fetch('examples/index.json')).json();
  const select = $('example');
  for (const name of names) select.append(new Option(name, name));
  select.value = 'DEMO.SGA';
  select.onchange = guard(() => openExample(select.value));
  await openExample('DEMO.SGA');
}

guard(main)();
