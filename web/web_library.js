// The module's imports from the page's side, for web/web_terminal.cpp. Each calls
// the terminal the worker set as Module.webTerminal: write(bytes), read(block)
// giving a Uint8Array chunk or null, sleep(ms). In a worker with Atomics.wait
// they answer at once; under JS promise integration read and sleep may give a
// Promise, and the worker has wrapped these imports so that the wasm waits for it;
// in the Asyncify build (Module.webTerminal.asyncify) every read and sleep goes
// through Asyncify, which unwinds the wasm stack and rewinds it once it is done.
mergeInto(LibraryManager.library, {
  web_terminal_write: function (bytes, length) {
    Module['webTerminal'].write(HEAPU8.slice(bytes, bytes + length));
  },
  web_terminal_read: function (buffer, capacity, block) {
    function copy(chunk) {
      if (!chunk) return 0;
      var n = Math.min(chunk.length, capacity);
      HEAPU8.set(chunk.subarray(0, n), buffer);
      return n;
    }
    if (Module['webTerminal'].asyncify) {
      return Asyncify.handleAsync(function () {
        return Promise.resolve(Module['webTerminal'].read(block !== 0)).then(copy);
      });
    }
    var chunk = Module['webTerminal'].read(block !== 0);
    if (chunk && typeof chunk.then === 'function') return chunk.then(copy);
    return copy(chunk);
  },
  web_sleep: function (milliseconds) {
    if (Module['webTerminal'].asyncify) {
      return Asyncify.handleAsync(function () { return Promise.resolve(Module['webTerminal'].sleep(milliseconds)); });
    }
    return Module['webTerminal'].sleep(milliseconds);
  },
});
