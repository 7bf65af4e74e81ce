// The phone page against the program's own LAN server, driven by the native
// test lan_phone_e2e, which starts the server with a scripted responder and
// runs this script as a child:
//   node phone-e2e.mjs <port> <phone token>
// The responder answers "m.view" with a view whose clinic is "คลินิกปลายทาง"
// and never answers "m.ipd". When this script prints "change-token", the test
// restarts the server on the same port with another phone token and answers
// "changed" on stdin. Exit code 0 means every check held.
import assert from 'node:assert/strict';
import readline from 'node:readline';
import { launchPhoneBrowser, phoneContext } from './lib/phone-stub.mjs';

const [port, token] = process.argv.slice(2);
if (!port || !token) {
  console.error('usage: node phone-e2e.mjs <port> <phone token>');
  process.exit(2);
}
const base = `http://127.0.0.1:${port}`;
const lines = readline.createInterface({ input: process.stdin })[Symbol.asyncIterator]();

async function askServerToChangeToken() {
  process.stdout.write('change-token\n');
  const { value, done } = await lines.next();
  assert.ok(!done && value === 'changed', `the test answered ${JSON.stringify(value)}`);
}

const browser = await launchPhoneBrowser();
try {
  const context = await phoneContext(browser);
  const page = await context.newPage();
  const isRpc = (r) => new URL(r.url()).pathname === '/rpc';

  // The page as served, with the version filled in, then a live view.
  const served = await page.goto(`${base}/m?t=${encodeURIComponent(token)}`);
  assert.equal(served.status(), 200);
  const html = await served.text();
  assert.ok(html.includes("var VERSION = '0.20.0';"));
  assert.ok(!html.includes('__APP_VERSION__') && !html.includes('__MAKER_WEB_HOST__'));
  await page.getByText('คลินิกปลายทาง').first().waitFor();
  await page.getByText('ในคลินิก · ต่อคอมเครื่องแม่แล้ว').waitFor();
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('qelv.m.lan')));
  assert.equal(stored.t, token);

  // A request the clinic PC never answers: the server gives up with 504.
  const gaveUp = page.waitForResponse((r) => isRpc(r) && r.status() === 504, { timeout: 20000 });
  await page.click('nav [data-tab="ipd"]');
  await gaveUp;
  await page.locator('main').getByText('ต่อคอมคลินิกไม่ได้').waitFor();

  // The clinic changes the phone token: the page's next request is refused
  // with 401 and the page asks for a new QR scan.
  await askServerToChangeToken();
  await page.click('nav [data-tab="home"]');
  await page.getByText('รหัสมือถือไม่ถูกต้องแล้ว — สแกน QR ใหม่ที่คอมคลินิก').waitFor();
  await page.getByText('ต่อคอมคลินิกไม่ได้').first().waitFor();
  // The old link no longer opens the page at all.
  const refused = await context.request.get(`${base}/m?t=${encodeURIComponent(token)}`);
  assert.equal(refused.status(), 401);
  await context.close();
} finally {
  await browser.close();
  process.stdin.destroy();
}
