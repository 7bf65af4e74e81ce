// The process and updater global scripts against a stand-in for the shell's
// interface object: what they invoke, how download progress reaches the
// caller, and that without the interface object they leave the page alone.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import fs from 'node:fs';

const scriptText = (name) => fs.readFileSync(new URL(`../../config/global_scripts/${name}.js`, import.meta.url), 'utf8');
const SCRIPTS = { process: scriptText('process'), updater: scriptText('updater') };

// A window with a stand-in interface object: invoke answers from `answers`
// (by command; a function gets the args) and records every call; events are
// delivered to listeners through `deliver`.
function standIn(answers = {}) {
  const calls = [];
  const listeners = new Map();
  let nextId = 1;
  const api = {
    core: {
      invoke(cmd, args) {
        calls.push({ cmd, args });
        const answer = answers[cmd];
        return Promise.resolve(typeof answer === 'function' ? answer(args) : answer ?? null);
      }
    },
    event: {
      listen(event, handler) {
        const id = nextId++;
        if (!listeners.has(event)) listeners.set(event, new Map());
        listeners.get(event).set(id, handler);
        return Promise.resolve(() => listeners.get(event).delete(id));
      }
    }
  };
  const window = { __QELVANE__: api };
  const deliver = (event, payload) => {
    for (const handler of (listeners.get(event) || new Map()).values()) handler({ event, payload });
  };
  const listening = (event) => (listeners.get(event) || new Map()).size;
  return { window, api, calls, deliver, listening };
}

// Values made inside the scripts' realm, as plain values of this one.
const plain = (value) => JSON.parse(JSON.stringify(value));

function load(window, ...names) {
  const context = vm.createContext({ window, Math, Promise, Object });
  for (const name of names) vm.runInContext(SCRIPTS[name], context);
}

describe('without the interface object', () => {
  test('both scripts leave the page unchanged', () => {
    const window = {};
    load(window, 'process', 'updater');
    assert.deepEqual(Object.keys(window), []);
  });
});

describe('process script', () => {
  test('exit sends the code, 0 when none; relaunch sends restart', async () => {
    const s = standIn();
    load(s.window, 'process');
    const proc = s.api.process;
    assert.ok(Object.isFrozen(proc));
    assert.equal(Object.getOwnPropertyDescriptor(s.api, 'process').writable, false);
    assert.equal(await proc.exit(4), undefined);
    await proc.exit();
    await proc.exit(null);
    await proc.exit(0);
    await proc.relaunch();
    assert.deepEqual(plain(s.calls), [
      { cmd: 'plugin:process|exit', args: { code: 4 } },
      { cmd: 'plugin:process|exit', args: { code: 0 } },
      { cmd: 'plugin:process|exit', args: { code: 0 } },
      { cmd: 'plugin:process|exit', args: { code: 0 } },
      { cmd: 'plugin:process|restart', args: {} }
    ]);
  });

  test('a member already present is kept', () => {
    const s = standIn();
    const own = Object.freeze({ mine: true });
    s.api.process = own;
    load(s.window, 'process');
    assert.equal(s.api.process, own);
  });
});

describe('updater script', () => {
  const offer = { rid: 5, version: '0.21.0', currentVersion: '0.20.0', date: null, body: 'notes' };

  test('check resolves to null when nothing newer is offered', async () => {
    const s = standIn({ 'plugin:updater|check': null });
    load(s.window, 'updater');
    assert.equal(await s.api.updater.check(), null);
    assert.deepEqual(plain(s.calls), [{ cmd: 'plugin:updater|check', args: {} }]);
  });

  test('an offered update downloads with its own progress and installs by rid', async () => {
    let s;
    const progressOf = (args, otherId) => {
      // Events of another download, then this one's, as the native side sends them.
      s.deliver('updater://download', { id: otherId, event: 'Started', data: { contentLength: 1 } });
      s.deliver('updater://download', { id: args.progressId, event: 'Started', data: { contentLength: 10 } });
      s.deliver('updater://download', { id: args.progressId, event: 'Progress', data: { chunkLength: 10 } });
      s.deliver('updater://download', { id: args.progressId, event: 'Finished', data: null });
      return null;
    };
    s = standIn({
      'plugin:updater|check': offer,
      'plugin:updater|download': (args) => progressOf(args, 'someone-else'),
      'plugin:updater|download_and_install': (args) => progressOf(args, 'someone-else')
    });
    load(s.window, 'updater');
    const update = await s.api.updater.check();
    assert.ok(Object.isFrozen(update));
    assert.deepEqual(
      { version: update.version, currentVersion: update.currentVersion, date: update.date, body: update.body },
      { version: '0.21.0', currentVersion: '0.20.0', date: null, body: 'notes' });
    assert.equal('rid' in update, false);

    const events = [];
    assert.equal(await update.download((e) => events.push(e)), undefined);
    assert.deepEqual(plain(events), [
      { event: 'Started', data: { contentLength: 10 } },
      { event: 'Progress', data: { chunkLength: 10 } },
      { event: 'Finished', data: null }
    ]);
    assert.equal(s.listening('updater://download'), 0, 'the listener goes with the download');

    await update.install();
    await update.download();
    const again = [];
    await update.downloadAndInstall((e) => again.push(e));
    assert.equal(again.length, 3);

    const [, download, install, plainDownload, both] = s.calls;
    assert.equal(download.cmd, 'plugin:updater|download');
    assert.equal(download.args.rid, 5);
    assert.equal(typeof download.args.progressId, 'string');
    assert.deepEqual(plain(install), { cmd: 'plugin:updater|install', args: { rid: 5 } });
    assert.deepEqual(plain(plainDownload), { cmd: 'plugin:updater|download', args: { rid: 5 } });
    assert.equal(both.cmd, 'plugin:updater|download_and_install');
    assert.notEqual(both.args.progressId, download.args.progressId, 'each download has its own id');
  });

  test('a refused download stops listening and passes the error on', async () => {
    const s = standIn({ 'plugin:updater|check': offer });
    s.api.core.invoke = (cmd) =>
      cmd === 'plugin:updater|check' ? Promise.resolve(offer) : Promise.reject('the signature does not verify');
    load(s.window, 'updater');
    const update = await s.api.updater.check();
    await assert.rejects(update.download(() => {}), (e) => e === 'the signature does not verify');
    assert.equal(s.listening('updater://download'), 0);
  });
});
