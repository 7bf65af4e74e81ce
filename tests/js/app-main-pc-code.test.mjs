// The main PC's code that a second PC scans: made and read back, and what
// is not such a code refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mainPcCode, readMainPcCode } from '../../frontend/app/rules/main-pc-code.js';
import { checkMainPc } from '../../frontend/app/lan/main-pc-setting.js';

test('the main PC\'s code reads back as the setting it was made from', () => {
  const setting = { address: '192.168.1.20', port: 8742, token: 'Ab-_9xYz0123456789abcdefghijk' };
  const code = mainPcCode(setting);
  assert.equal(code, 'QELPC:192.168.1.20:8742:Ab-_9xYz0123456789abcdefghijk');
  assert.deepEqual(checkMainPc(readMainPcCode(code)).value, setting);
  assert.deepEqual(checkMainPc(readMainPcCode(`  ${code.toLowerCase().replace('qelpc', 'qelpc')}\n`)).value.address, '192.168.1.20');
});

test('texts that are not a main PC\'s code are refused', () => {
  const cases = ['', 'http://192.168.1.20:8742/m?t=abc', 'QELPC:192.168.1.20:8742', 'QELPC:192.168.1.20:port:abc',
    'QELPC:192.168.1.20:8742:abc def', 'QELPC:host/evil:8742:abcdefgh', 'QELPC:192.168.1.20:123456:abcdefgh', 'QELPC::8742:abcdefgh'];
  for (const text of cases) {
    const read = readMainPcCode(text);
    assert.ok(read === null || checkMainPc(read).errors, text);
  }
});
