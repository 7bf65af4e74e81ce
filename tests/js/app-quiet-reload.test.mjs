// A screen reloaded after changes of the kinds it shows: at once after a
// change alone, once more after a burst of change sets has paused, none for
// other kinds or while another screen is on show; a restore counts as a
// change of every kind.
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';

// The kernel as the helper sees it: the route on show, a signed-in user,
// the store's change notices and the reloads asked for.
const kernel = { route: 'pets', user: { id: 'u1' }, reloads: 0, starts: [], listeners: [] };
globalThis.QelApp = {
  onStart: (step) => kernel.starts.push(step),
  store: () => ({ onChange: async (listener) => { kernel.listeners.push(listener); } }),
  route: () => ({ id: kernel.route, arg: '' }),
  user: () => kernel.user,
  reload: () => { kernel.reloads++; },
};
const { RELOAD_QUIET_MS, reloadWhenQuiet } = await import('../../frontend/app/lib/quiet-reload.js');

test('a change alone reloads at once; a burst once more when it pauses; other kinds, another screen or nobody signed in none', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    reloadWhenQuiet('pets', () => ['visits', 'pets']);
    for (const step of kernel.starts) await step();
    const changed = (...changes) => { for (const listener of kernel.listeners) listener(changes); };
    const wait = (ms) => mock.timers.tick(ms);

    changed({ kind: 'visits', id: 'v', op: 'put' });
    assert.equal(kernel.reloads, 1, 'a change alone: at once');
    wait(RELOAD_QUIET_MS);
    assert.equal(kernel.reloads, 1, 'and not again');

    // a burst: each save comes before the quiet time has passed
    for (let i = 0; i < 5; i++) {
      changed({ kind: 'visits', id: `v${i}`, op: 'put' });
      wait(RELOAD_QUIET_MS - 1);
    }
    assert.equal(kernel.reloads, 2, 'the first of the burst at once, no reload while the saves go on');
    wait(1);
    assert.equal(kernel.reloads, 3, 'one reload after the last of them');

    // [what happened, reloads it makes]
    const cases = [
      ['a change of a kind not shown', () => changed({ kind: 'meta', id: 'printers', op: 'put' }), 0],
      ['a change of a kind shown among others', () => changed({ kind: 'meta', id: 'x', op: 'put' }, { kind: 'pets', id: 'p', op: 'put' }), 1],
      ['a restore', () => changed({ kind: 'meta', id: '*', op: 'replace' }), 1],
      ['a change while another screen is on show', () => { kernel.route = 'owners'; changed({ kind: 'pets', id: 'p', op: 'put' }); }, 0],
      ['a burst whose screen was left before it paused', () => {
        changed({ kind: 'pets', id: 'p', op: 'put' });
        changed({ kind: 'pets', id: 'p', op: 'put' });
        kernel.route = 'owners';
      }, 1],
      ['a change while nobody is signed in', () => { kernel.user = null; changed({ kind: 'pets', id: 'p', op: 'put' }); }, 0],
    ];
    for (const [label, happen, reloads] of cases) {
      kernel.route = 'pets';
      kernel.user = { id: 'u1' };
      const before = kernel.reloads;
      happen();
      wait(RELOAD_QUIET_MS * 2);
      assert.equal(kernel.reloads - before, reloads, label);
    }
  } finally {
    mock.timers.reset();
  }
});
