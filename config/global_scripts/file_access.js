/* Adds the "fs" member to the shell's interface object: reading, writing and managing files and folders.
   Every path is absolute; the shell refuses anything outside the user's Documents folder.
   Bytes travel as base64 text both ways. Without the interface object the page is left as it is. */
(function () {
  'use strict';
  var api = window.__QELVANE__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'fs')) return;

  function call(command, args) {
    return api.core.invoke('plugin:fs|' + command, args);
  }

  function pathText(path) {
    if (typeof URL !== 'undefined' && path instanceof URL) {
      if (path.protocol !== 'file:') throw new TypeError('only file: URLs name paths');
      return decodeURIComponent(path.pathname);
    }
    return String(path);
  }

  function bytesOf(data) {
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    if (Array.isArray(data)) return Uint8Array.from(data);
    throw new TypeError('bytes must be a Uint8Array, an ArrayBuffer or an array of numbers');
  }

  function toBase64(bytes) {
    var s = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(s);
  }

  function fromBase64(text) {
    var s = atob(text);
    var bytes = new Uint8Array(s.length);
    for (var i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i);
    return bytes;
  }

  /* Rejects at once (as a call would) when the arguments cannot be formed. */
  function attempt(make) {
    try {
      return make();
    } catch (e) {
      return Promise.reject(String((e && e.message) || e));
    }
  }

  function closeResource(rid) {
    return api.core.invoke('plugin:resources|close', { rid: rid });
  }

  var SeekMode = Object.freeze({ Start: 0, Current: 1, End: 2 });

  /* An open file; the shell keeps it until close(). */
  function fileHandle(rid) {
    return Object.freeze({
      rid: rid,
      /* Fills `buffer` from the current position: the number of bytes read, or null at the end. */
      read: function (buffer) {
        return attempt(function () {
          var into = bytesOf(buffer);
          return call('read', { rid: rid, len: into.byteLength }).then(function (text) {
            var bytes = fromBase64(text);
            into.set(bytes);
            return bytes.length === 0 && into.byteLength > 0 ? null : bytes.length;
          });
        });
      },
      write: function (data) {
        return attempt(function () { return call('write', { rid: rid, data: toBase64(bytesOf(data)) }); });
      },
      seek: function (offset, whence) {
        return call('seek', { rid: rid, offset: offset, whence: whence === undefined ? SeekMode.Start : whence });
      },
      stat: function () { return call('fstat', { rid: rid }); },
      truncate: function (len) { return call('ftruncate', { rid: rid, len: len || 0 }); },
      close: function () { return closeResource(rid); }
    });
  }

  /* The lines of a text file, fetched from the shell a batch at a time. */
  function lineIterator(rid) {
    var batch = [];
    var finished = false;
    var iterator = {
      next: function () {
        if (batch.length > 0) return Promise.resolve({ value: batch.shift(), done: false });
        if (finished) return Promise.resolve({ value: undefined, done: true });
        return call('read_text_file_lines_next', { rid: rid }).then(function (answer) {
          batch = answer.lines;
          finished = answer.done;
          return iterator.next();
        });
      },
      /* Leaving a loop early lets the shell release the file. */
      return: function () {
        batch = [];
        if (finished) return Promise.resolve({ value: undefined, done: true });
        finished = true;
        return closeResource(rid).then(
          function () { return { value: undefined, done: true }; },
          function () { return { value: undefined, done: true }; });
      }
    };
    iterator[Symbol.asyncIterator] = function () { return iterator; };
    return iterator;
  }

  /* Every watch reports through the one event "fs-watch" with its id; the page listens before its first watch
     starts, so no change goes by while a listener is being set up. */
  var watchHandlers = new Map();
  var watchListening = null;

  function listenForWatches() {
    if (!watchListening) {
      watchListening = api.event.listen('fs-watch', function (e) {
        var handler = watchHandlers.get(e.payload && e.payload.rid);
        if (handler) handler({ type: e.payload.type, paths: e.payload.paths });
      }).catch(function (error) {
        watchListening = null;
        throw error;
      });
    }
    return watchListening;
  }

  function onPath(command) {
    return function (path, options) {
      return attempt(function () { return call(command, { path: pathText(path), options: options || {} }); });
    };
  }

  function fromTo(command) {
    return function (from, to, options) {
      return attempt(function () {
        return call(command, { from: pathText(from), to: pathText(to), options: options || {} });
      });
    };
  }

  var fs = {
    SeekMode: SeekMode,
    copyFile: fromTo('copy_file'),
    create: function (path, options) {
      return onPath('create')(path, options).then(fileHandle);
    },
    exists: onPath('exists'),
    lstat: onPath('lstat'),
    mkdir: onPath('mkdir'),
    open: function (path, options) {
      return onPath('open')(path, options).then(fileHandle);
    },
    readDir: onPath('read_dir'),
    readFile: function (path, options) {
      return onPath('read_file')(path, options).then(fromBase64);
    },
    readTextFile: onPath('read_text_file'),
    readTextFileLines: function (path, options) {
      return onPath('read_text_file_lines')(path, options).then(lineIterator);
    },
    remove: onPath('remove'),
    rename: fromTo('rename'),
    stat: onPath('stat'),
    truncate: function (path, len, options) {
      return attempt(function () {
        return call('truncate', { path: pathText(path), len: len || 0, options: options || {} });
      });
    },
    /* Calls `handler` with {type, paths} for each change; resolves to a function that stops watching. */
    watch: function (paths, handler, options) {
      if (typeof handler !== 'function') return Promise.reject('watch needs a handler function');
      return attempt(function () {
        var list = (Array.isArray(paths) ? paths : [paths]).map(pathText);
        var recursive = !!(options && options.recursive);
        return listenForWatches().then(function () {
          return call('watch', { paths: list, options: { recursive: recursive } });
        }).then(function (rid) {
          watchHandlers.set(rid, handler);
          return function () {
            watchHandlers.delete(rid);
            return call('unwatch', { rid: rid });
          };
        });
      });
    },
    writeFile: function (path, data, options) {
      return attempt(function () {
        return call('write_file', { path: pathText(path), data: toBase64(bytesOf(data)), options: options || {} });
      });
    },
    writeTextFile: function (path, text, options) {
      return attempt(function () {
        return call('write_text_file', { path: pathText(path), data: String(text), options: options || {} });
      });
    }
  };

  Object.defineProperty(api, 'fs', { value: Object.freeze(fs), writable: false, enumerable: true, configurable: false });
})();
