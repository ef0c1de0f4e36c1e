// The page's worker: the module runs here, off the page's thread, so that the
// page never freezes. One worker is one of two kinds, chosen by its first message:
//
// {kind: 'tools', flavour}: runs the batch programs on request,
//   {id, program, args, files: {name: bytes}, want: [name]} ->
//   {id, status, out, err, files: {name: bytes or null}}; a crash of the module
//   answers {id, crashed: text} and ends the worker (the page starts another).
//   "sigdesign" (its source command) runs in the symbolic module, loaded on its
//   first request; the others in the module of `flavour`.
// {kind: 'console', flavour, name, files, keys}: runs sigsim on `name` with
//   `files` in its folder until EXIT. The screen goes out as {screen: bytes}
//   (ANSI text for xterm.js), the end as {exit: status, out, files}. Keys come
//   through `keys`, a SharedArrayBuffer the page writes (see keyRingReader), where
//   the page is cross-origin isolated; otherwise as {keys: bytes} messages, and
//   the wasm's blocking read is a suspension of its stack: by JS promise
//   integration, or, in the "asyncify" flavour, by Asyncify.

const FOLDER = '/w';

// The typed keys in a SharedArrayBuffer: two Int32 (the write and read offsets,
// counted without end) and a ring of bytes after them; each chunk is its length
// (two bytes, little-endian) and its bytes. The page writes (app.js), this worker reads.
function keyRingReader(buffer) {
  const offsets = new Int32Array(buffer, 0, 2);
  const ring = new Uint8Array(buffer, 8);
  const byteAt = (offset) => ring[offset % ring.length];
  return {
    read(block) {
      let read = Atomics.load(offsets, 1);
      let write = Atomics.load(offsets, 0);
      while (read === write) {
        if (!block) return null;
        Atomics.wait(offsets, 0, write);
        write = Atomics.load(offsets, 0);
      }
      const length = byteAt(read) | (byteAt(read + 1) << 8);
      const chunk = new Uint8Array(length);
      for (let k = 0; k < length; ++k) chunk[k] = byteAt(read + 2 + k);
      Atomics.store(offsets, 1, read + 2 + length);
      return chunk;
    },
    sleep(milliseconds) {
      // Index 1 changes only here: the wait lasts its time.
      Atomics.wait(offsets, 1, Atomics.load(offsets, 1), milliseconds);
    },
  };
}

// Keys as messages, for a wasm stack that can be suspended: a blocking read gives
// a Promise; a poll gives one now and then too, so that the messages get in.
function keyMessageReader() {
  const chunks = [];
  let waiter = null;
  let lastYield = performance.now();
  const tick = () => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve(null);
    channel.port2.postMessage(0);
  });
  return {
    push(chunk) {
      if (waiter) {
        const resolve = waiter;
        waiter = null;
        resolve(chunk);
      } else {
        chunks.push(chunk);
      }
    },
    read(block) {
      if (chunks.length) return chunks.shift();
      if (block) return new Promise((resolve) => { waiter = resolve; });
      const now = performance.now();
      if (now - lastYield < 15) return null;
      lastYield = now;
      return tick().then(() => (chunks.length ? chunks.shift() : null));
    },
    sleep(milliseconds) {
      return new Promise((resolve) => setTimeout(resolve, milliseconds));
    },
  };
}

// The module of `flavour` ("tail", "plain", "asyncify", or "symbolic", the
// symbolic form's own); with `suspending`, its
// key read and sleep imports may suspend it (JS promise integration) and
// web_console gives a Promise.
async function loadModule(flavour, suspending, extra = {}) {
  const { default: create } = await import(`./sig2920-${flavour}.mjs`);
  const wasmUrl = new URL(`sig2920-${flavour}.wasm`, import.meta.url);
  return create({
    ...extra,
    print: () => {},
    printErr: (text) => console.warn(text),
    instantiateWasm(imports, receive) {
      const env = imports.env || imports.a;
      if (suspending) {
        for (const name of ['web_terminal_read', 'web_sleep']) env[name] = new WebAssembly.Suspending(env[name]);
      }
      fetch(wasmUrl)
        .then((response) => {
          if (!response.ok) throw new Error(`${wasmUrl}: ${response.status}`);
          return response.arrayBuffer();
        })
        .then((bytes) => WebAssembly.instantiate(bytes, imports))
        .then(({ instance, module }) => {
          let exports = instance.exports;
          if (suspending) {
            exports = Object.assign({}, exports, { web_console: WebAssembly.promising(exports.web_console) });
          }
          receive({ exports }, module);
        })
        .catch((error) => self.postMessage({ failed: String(error) }));
      return {};
    },
  });
}

function readIfThere(module, path) {
  try {
    return module.FS.readFile(path);
  } catch {
    return null;
  }
}

// A fresh working folder holding `files`.
function layFolder(module, files) {
  const { FS } = module;
  FS.chdir('/');
  try {
    for (const name of FS.readdir(FOLDER)) if (name !== '.' && name !== '..') FS.unlink(`${FOLDER}/${name}`);
  } catch {
    FS.mkdir(FOLDER);
  }
  for (const [name, bytes] of Object.entries(files || {})) FS.writeFile(`${FOLDER}/${name}`, bytes);
  FS.chdir(FOLDER);
}

async function runTools(first) {
  const programs = await loadModule(first.flavour, false);
  let symbolic = null;
  self.postMessage({ ready: true });
  self.onmessage = async ({ data }) => {
    const { id, program, args, files, want } = data;
    try {
      const module = program === 'sigdesign' ? await (symbolic ??= loadModule('symbolic', false)) : programs;
      layFolder(module, files);
      const status = module.ccall('web_run', 'number', ['string', 'string'], [program, args.join('\n')]);
      const found = {};
      for (const name of want || []) found[name] = readIfThere(module, `${FOLDER}/${name}`);
      self.postMessage({ id, status, out: readIfThere(module, '/out'), err: readIfThere(module, '/err'), files: found });
    } catch (error) {
      self.postMessage({ id, crashed: String(error) });
      self.close();
    }
  };
}

async function runConsole(first) {
  const asyncify = first.flavour === 'asyncify';
  const suspending = !first.keys && !asyncify;
  let reader;
  if (first.keys) {
    reader = keyRingReader(first.keys);
  } else {
    reader = keyMessageReader();
    self.onmessage = ({ data }) => { if (data.keys) reader.push(data.keys); };
  }
  const terminal = {
    asyncify,
    write: (bytes) => self.postMessage({ screen: bytes }, [bytes.buffer]),
    read: (block) => reader.read(block),
    sleep: (milliseconds) => reader.sleep(milliseconds),
  };
  const module = await loadModule(first.flavour, suspending, { webTerminal: terminal });
  layFolder(module, first.files);
  const bytes = new TextEncoder().encode(`${first.name}\0`);
  const name = module._malloc(bytes.length);
  module.HEAPU8.set(bytes, name);
  try {
    const status = asyncify ? await module.ccall('web_console', 'number', ['number'], [name], { async: true })
                            : await module._web_console(name);
    self.postMessage({ exit: status, out: readIfThere(module, '/out'), files: listFiles(module) });
  } catch (error) {
    self.postMessage({ exit: -1, crashed: String(error) });
  }
}

// The files the session left in its folder (SAVE's configurations among them).
function listFiles(module) {
  const files = {};
  for (const name of module.FS.readdir(FOLDER)) {
    if (name === '.' || name === '..') continue;
    files[name] = module.FS.readFile(`${FOLDER}/${name}`);
  }
  return files;
}

self.onmessage = ({ data }) => {
  const run = data.kind === 'console' ? runConsole : runTools;
  run(data).catch((error) => self.postMessage({ failed: String(error) }));
};
