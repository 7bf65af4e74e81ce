/* The shell's interface object for the page: the command bridge, events and
   the shell core's modules. The shell wraps this text as a call with the
   bridge key of this run; the key lives only in this closure. */
(function (bridgeKey) {
  'use strict';
  if (window.__QELVANE__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qelvane;

  function toBase64(bytes) {
    var s = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(s);
  }

  /* Every call resolves with the command's JSON value or rejects with its
     error value, usually a text. */
  function invoke(cmd, args) {
    if (!handler) return Promise.reject('the command bridge is not available');
    var message = { key: bridgeKey, cmd: String(cmd) };
    if (args instanceof ArrayBuffer) {
      message.bytes = toBase64(new Uint8Array(args));
    } else if (ArrayBuffer.isView(args)) {
      message.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    } else {
      message.args = args === undefined ? {} : args;
    }
    var text;
    try {
      text = JSON.stringify(message);
    } catch (e) {
      return Promise.reject(String(e && e.message || e));
    }
    return handler.postMessage(text).then(function (replyText) {
      var reply = JSON.parse(replyText);
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  }

  /* Events from the native side: listeners by event name. */
  var listeners = new Map();
  var nextListenerId = 1;

  function unlisten(event, id) {
    var set = listeners.get(event);
    if (set) {
      set.delete(id);
      if (set.size === 0) listeners.delete(event);
    }
  }

  function listen(event, handlerFn) {
    if (typeof handlerFn !== 'function') return Promise.reject('listen needs a handler function');
    var name = String(event);
    var id = nextListenerId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handlerFn);
    return Promise.resolve(function () { unlisten(name, id); });
  }

  function once(event, handlerFn) {
    var off = null;
    var p = listen(event, function (e) {
      if (off) off();
      handlerFn(e);
    });
    return p.then(function (fn) { off = fn; return fn; });
  }

  function deliver(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set).forEach(function (entry) {
      try {
        entry[1]({ event: event, id: entry[0], payload: payload });
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    });
  }

  function emit(event, payload) {
    deliver(String(event), payload);
    return Promise.resolve();
  }

  function emitTo(target, event, payload) {
    if (target !== 'main' && !(target && target.label === 'main')) return Promise.resolve();
    return emit(event, payload);
  }

  function plugin(module, command) {
    return function (args) { return invoke('plugin:' + module + '|' + command, args); };
  }

  function frozen(o) { return Object.freeze(o); }

  var api = {
    app: frozen({
      getName: plugin('app', 'name'),
      getVersion: plugin('app', 'version'),
      getIdentifier: plugin('app', 'identifier'),
      getShellVersion: plugin('app', 'shell_version')
    }),
    core: frozen({ invoke: invoke }),
    dpi: frozen({}),
    event: frozen({ listen: listen, once: once, emit: emit, emitTo: emitTo }),
    image: frozen({}),
    menu: frozen({}),
    mocks: frozen({}),
    path: frozen({}),
    tray: frozen({}),
    webview: frozen({}),
    webviewWindow: frozen({}),
    window: frozen({})
  };

  Object.defineProperty(window, '__QELVANE__', { value: api, writable: false, configurable: false, enumerable: false });
  /* The native side delivers events through this entry point. */
  Object.defineProperty(window, '__QELVANE_DELIVER__', { value: deliver, writable: false, configurable: false, enumerable: false });
})
