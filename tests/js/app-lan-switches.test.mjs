// Phones and the clinic's other PCs switched on and off on their own: the
// tokens the LAN server is started with, when it runs, and what a change of
// the settings does to a running server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { phoneSettings, serverTokens, serverWanted } from '../../frontend/app/rules/phone-settings.js';
import { alignLan } from '../../frontend/app/lib/lan-server.js';

const PC = 'pc-token-0123456789';
const PHONE = 'phone-token-0123456789';

test('each switch lets its own token open the server; settings saved before the PCs had a switch keep serving them', () => {
  const cases = [
    [{ on: true, pcs: true, pcToken: PC, phoneToken: PHONE }, { token: PC, phoneToken: PHONE }, true],
    [{ on: false, pcs: true, pcToken: PC, phoneToken: PHONE }, { token: PC, phoneToken: '' }, true],
    [{ on: true, pcs: false, pcToken: PC, phoneToken: PHONE }, { token: '', phoneToken: PHONE }, true],
    [{ on: false, pcs: false, pcToken: PC, phoneToken: PHONE }, { token: '', phoneToken: '' }, false],
    [{ on: true, pcToken: PC, phoneToken: PHONE }, { token: PC, phoneToken: PHONE }, true], // stored before the switch
    [{ on: false, pcToken: PC, phoneToken: PHONE }, { token: '', phoneToken: '' }, false],
    [{ pcs: true }, { token: '', phoneToken: '' }, false], // no token made yet
    [{ pcs: 'yes', on: 1, pcToken: PC }, { token: '', phoneToken: '' }, false],
  ];
  for (const [stored, tokens, wanted] of cases) {
    const settings = phoneSettings(stored);
    assert.deepEqual(serverTokens(settings), tokens, JSON.stringify(stored));
    assert.equal(serverWanted(settings), wanted, JSON.stringify(stored));
  }
});

test('a change of the settings starts, starts again or stops the server only when it must', async () => {
  const s = (over) => phoneSettings({ on: true, pcs: true, port: 8742, pcToken: PC, phoneToken: PHONE, ...over });
  const cases = [
    ['phones off, PCs on, running', true, s(), s({ on: false }), ['lan_stop', 'lan_start:pc']],
    ['both off, running', true, s({ on: false }), s({ on: false, pcs: false }), ['lan_stop']],
    ['both off, stopped', false, s({ on: false, pcs: false }), s({ on: false, pcs: false, write: true }), []],
    ['PCs on, stopped', false, s({ on: false, pcs: false }), s({ on: false }), ['lan_start:pc']],
    ['phones may write: nothing the server checks', true, s(), s({ write: true }), []],
    ['a new port', true, s(), s({ port: 9000 }), ['lan_stop', 'lan_start:pc+phone']],
    ['a new phone token while phones are off', true, s({ on: false }), s({ on: false, phoneToken: 'another-token-123' }), []],
  ];
  for (const [name, running, before, next, expected] of cases) {
    const calls = [];
    const api = { core: { invoke: async (cmd, args) => {
      calls.push(cmd === 'lan_start' ? `lan_start:${[args.token && 'pc', args.phoneToken && 'phone'].filter(Boolean).join('+')}` : cmd);
      return args.port;
    } } };
    await alignLan(running, before, next, api);
    assert.deepEqual(calls, expected, name);
  }
});
