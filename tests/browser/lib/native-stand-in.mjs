// A stand-in for the shell's interface object window.__QELVANE__, installed
// in the page before its scripts run. It records every call in
// window.__qelNative.calls, keeps files in memory below a fake Documents
// folder, and answers the application's commands from a small table the
// test chooses. print_silent stays pending until the test settles it, so a
// test can look at (and print) the page while the print is running.

function standIn(options) {
  const documents = '/home/clinic/Documents';
  const files = new Map(); // absolute path -> Uint8Array
  const modes = new Map(); // absolute path -> permission bits the file was created with
  const sizes = new Map(); // absolute path -> a size stat reports instead of the real one (a huge file)
  let nextRid = 1;
  // options.keepFiles: the files outlive a reload of the page (kept in the
  // tab's session storage meanwhile), as files on the computer do.
  const KEPT = '__qelNativeFiles';
  if (options.keepFiles) {
    for (const [p, bytes, mode] of JSON.parse(sessionStorage.getItem(KEPT) || '[]')) {
      files.set(p, Uint8Array.from(bytes));
      modes.set(p, mode);
    }
    addEventListener('pagehide', () => {
      sessionStorage.setItem(KEPT, JSON.stringify([...files].map(([p, b]) => [p, Array.from(b), modes.get(p)])));
    });
  }
  const calls = [];
  const pendingPrints = [];
  const record = (name, args) => calls.push({ name, args: JSON.parse(JSON.stringify(args ?? null)) });
  const inside = (p) => {
    if (typeof p !== 'string' || !(p === documents || p.startsWith(documents + '/')) || p.split('/').includes('..')) {
      throw new Error(`path outside Documents: ${p}`);
    }
    return p;
  };
  const snapshot = () => ({
    printing: document.body.classList.contains('printing'),
    printArea: document.getElementById('print-area')?.innerText ?? null,
    cards: document.querySelectorAll('#print-area .pcard').length,
  });
  // options.lan ({addresses, firewallCheck}): the LAN commands, a server
  // that only remembers how it was started.
  const lan = { running: false, port: 0, started: null };
  const lanCommands = options.lan ? {
    lan_start: (args) => {
      if (!lan.running) Object.assign(lan, { running: true, port: args.port, started: args });
      return lan.port;
    },
    lan_stop: () => { lan.running = false; return null; },
    lan_status: () => ({ running: lan.running, port: lan.port, remoteHits: 2, lastRemoteMs: 1765950000000, lastRemotePeer: '192.168.1.77', nowMs: Date.now() }),
    lan_addresses: () => options.lan.addresses,
    lan_firewall_check: () => options.lan.firewallCheck,
    lan_firewall_allow: () => (lan.running ? lan.port : Promise.reject('ยังไม่ได้เปิดเครื่องแม่')),
    // A test standing in for the server's network side hears the answers
    // (lan-bridge.mjs).
    lan_respond: (args) => { window.__qelLanAnswer?.(args.id, args.body); return null; },
  } : {};
  const listeners = new Map(); // event name -> [handler]
  const commands = {
    ...lanCommands,
    // options.printersError: the failure text of reading the printers (no print system running)
    list_printers: () => {
      if (options.printersError) throw new Error(options.printersError);
      return JSON.stringify({ default: options.defaultPrinter ?? '', names: options.printers ?? [] });
    },
    print_silent: (args) => new Promise((resolve, reject) => {
      pendingPrints.push({ args, atCall: snapshot(), resolve, reject });
    }),
    // options.linkHosts: the hosts open_url opens (the build's list); a
    // link of any other host is refused as the desktop refuses it.
    ...(options.linkHosts ? { open_url: ({ url }) => {
      const parsed = new URL(url);
      if (parsed.protocol !== 'https:' || parsed.username || !options.linkHosts.includes(parsed.hostname)) throw new Error('ไม่อนุญาตให้เปิดลิงก์นี้');
      return null;
    } } : {}),
    // options.drawerError: the failure text the drawer command answers with
    open_cash_drawer: () => {
      if (options.drawerError) throw new Error(options.drawerError);
      return null;
    },
  };
  const api = {
    core: {
      invoke(cmd, args) {
        record(`core.invoke:${cmd}`, args);
        if (!Object.hasOwn(commands, cmd)) return Promise.reject(`unknown command ${cmd}`);
        try {
          return Promise.resolve(commands[cmd](args ?? {}));
        } catch (e) {
          return Promise.reject(String(e.message || e));
        }
      },
    },
    event: {
      listen(name, handler) {
        record('event.listen', { name });
        listeners.set(name, [...(listeners.get(name) ?? []), handler]);
        return Promise.resolve(() => listeners.set(name, (listeners.get(name) ?? []).filter((h) => h !== handler)));
      },
    },
    app: { getVersion() { record('app.getVersion'); return Promise.resolve('0.20.0'); } },
    path: {
      documentDir() { record('path.documentDir'); return Promise.resolve(documents); },
      join: (...parts) => Promise.resolve(parts.join('/').replace(/\/+/g, '/')),
      basename: (p) => Promise.resolve(p.split('/').pop()),
      dirname: (p) => Promise.resolve(p.split('/').slice(0, -1).join('/')),
    },
    fs: {
      async readTextFile(p) { record('fs.readTextFile', { p }); const b = files.get(inside(p)); if (!b) throw new Error('not found'); return new TextDecoder().decode(b); },
      async writeTextFile(p, text) { record('fs.writeTextFile', { p }); files.set(inside(p), new TextEncoder().encode(text)); modes.set(p, 0o644); },
      async readFile(p) { record('fs.readFile', { p }); const b = files.get(inside(p)); if (!b) throw new Error('not found'); return b.slice(); },
      async writeFile(p, bytes) { record('fs.writeFile', { p }); files.set(inside(p), new Uint8Array(bytes)); },
      async exists(p) { record('fs.exists', { p }); return files.has(inside(p)) || [...files.keys()].some((k) => k.startsWith(p + '/')); },
      async mkdir(p, opts) { record('fs.mkdir', { p, opts }); inside(p); },
      async readDir(p) {
        record('fs.readDir', { p });
        const prefix = inside(p) + '/';
        const names = new Set([...files.keys()].filter((k) => k.startsWith(prefix)).map((k) => k.slice(prefix.length).split('/')[0]));
        return [...names].map((name) => ({ name, isFile: files.has(prefix + name), isDirectory: !files.has(prefix + name), isSymlink: false }));
      },
      async remove(p) { record('fs.remove', { p }); files.delete(inside(p)); modes.delete(p); },
      async rename(a, b) {
        record('fs.rename', { a, b });
        if (!files.has(inside(a))) throw new Error('not found');
        files.set(inside(b), files.get(a));
        modes.set(b, modes.get(a) ?? 0o644);
        files.delete(a);
        modes.delete(a);
      },
      SeekMode: { Start: 0, Current: 1, End: 2 },
      // An open file: reads and writes at a position, as the shell's file handles do.
      async open(p, opts = {}) {
        record('fs.open', { p, opts });
        inside(p);
        const writing = !!(opts.write || opts.append);
        if (opts.createNew && files.has(p)) throw new Error('file exists');
        if (!files.has(p)) {
          if (!opts.create && !opts.createNew) throw new Error('not found');
          files.set(p, new Uint8Array(0));
          modes.set(p, opts.mode ?? 0o644);
        }
        if (opts.truncate) files.set(p, new Uint8Array(0));
        const rid = nextRid++;
        let at = 0;
        return {
          rid,
          async read(buffer) {
            const data = files.get(p);
            const part = data.subarray(at, at + buffer.length);
            record('fs.handle.read', { p, at, len: part.length });
            buffer.set(part);
            at += part.length;
            return part.length === 0 && buffer.length > 0 ? null : part.length;
          },
          async write(bytes) {
            if (!writing) throw new Error('not open for writing');
            const data = files.get(p);
            const end = Math.max(data.length, at + bytes.length);
            const grown = new Uint8Array(end);
            grown.set(data);
            grown.set(bytes, at);
            files.set(p, grown);
            at += bytes.length;
            record('fs.handle.write', { p, len: bytes.length });
            return bytes.length;
          },
          async seek(offset, whence = 0) { at = whence === 0 ? offset : whence === 1 ? at + offset : files.get(p).length + offset; return at; },
          async stat() { return { isFile: true, isDirectory: false, isSymlink: false, size: sizes.get(p) ?? files.get(p).length, mode: modes.get(p) ?? 0o644, mtime: null }; },
          async close() { record('fs.handle.close', { p }); },
        };
      },
      async copyFile(a, b) { record('fs.copyFile', { a, b }); files.set(inside(b), files.get(inside(a)).slice()); },
      async stat(p) { record('fs.stat', { p }); const b = files.get(inside(p)); if (!b) throw new Error('not found'); return { isFile: true, isDirectory: false, isSymlink: false, size: b.length, mtime: null }; },
    },
    // options.update ({version, date, body}) offers an update whose download
    // reports Started / Progress / Finished; options.updateError fails the check.
    updater: {
      async check() {
        record('updater.check');
        if (options.updateError) throw new Error(options.updateError);
        if (!options.update) return null;
        const { version, date = '', body = '' } = options.update;
        const events = (onEvent) => {
          onEvent?.({ event: 'Started', data: { contentLength: 1000 } });
          onEvent?.({ event: 'Progress', data: { chunkLength: 600 } });
          onEvent?.({ event: 'Progress', data: { chunkLength: 400 } });
          onEvent?.({ event: 'Finished' });
        };
        return {
          version, date, body,
          async download(onEvent) { record('updater.download'); events(onEvent); },
          async install() { record('updater.install'); },
          async downloadAndInstall(onEvent) { record('updater.downloadAndInstall'); events(onEvent); },
        };
      },
    },
    process: { async exit(code) { record('process.exit', { code }); }, async relaunch() { record('process.relaunch'); } },
  };
  window.__QELVANE__ = api;
  window.__qelNative = {
    calls,
    files,
    modes,
    sizes,
    // settles the oldest running print: ok -> resolves with the command's result text
    // ("pdf:<path>" for a PDF), otherwise fails with `failure`
    settlePrint(ok = true, failure = 'พิมพ์ไม่สำเร็จ') {
      const job = pendingPrints.shift();
      if (!job) return null;
      if (ok) job.resolve(job.args.pdf ? `pdf:${job.args.pdf}` : `printed:${job.args.printer}`);
      else job.reject(failure);
      return { args: job.args, atCall: job.atCall };
    },
    pendingPrints: () => pendingPrints.length,
    // delivers a program event to the page's listeners
    emit(name, payload) { for (const handler of listeners.get(name) ?? []) handler({ event: name, id: 1, payload }); },
    lan,
  };
}

// Installs the stand-in in every page of `page`'s future loads.
export async function installNativeStandIn(page, options = {}) {
  await page.addInitScript(standIn, options);
}
