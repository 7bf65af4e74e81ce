// The phone page on the clinic's own records, driven by the native test
// phone_lan_e2e, which runs the real program (shell, front end, LAN server)
// and this script as a child:
//   node phone-lan-e2e.mjs <port> <phone token>
// The clinic has the owner "คุณเอ" with the dog "ถุงเงิน", in today's queue
// and admitted with an hourly order; phones may read and write. Questions to
// the clinic PC go out as one JSON line ({what, ...}) and the answer comes
// back as one JSON line. Exit code 0 means every check held.
import assert from 'node:assert/strict';
import readline from 'node:readline';
import { launchPhoneBrowser, phoneContext } from './lib/phone-stub.mjs';

const [port, token] = process.argv.slice(2);
if (!port || !token) {
  console.error('usage: node phone-lan-e2e.mjs <port> <phone token>');
  process.exit(2);
}
const base = `http://127.0.0.1:${port}`;
const lines = readline.createInterface({ input: process.stdin })[Symbol.asyncIterator]();

async function askClinic(question) {
  process.stdout.write(JSON.stringify(question) + '\n');
  const { value, done } = await lines.next();
  assert.ok(!done, 'the clinic PC stopped answering');
  return JSON.parse(value);
}

const browser = await launchPhoneBrowser();
try {
  const context = await phoneContext(browser);
  const page = await context.newPage();
  const main = page.locator('#main');

  // The view from the clinic's records.
  await page.goto(`${base}/m?t=${encodeURIComponent(token)}`);
  await page.locator('#hname', { hasText: 'คลินิกทดสอบ' }).waitFor();
  await page.getByText('ในคลินิก · ต่อคอมเครื่องแม่แล้ว').waitFor();
  await main.getByText('ถุงเงิน').first().waitFor();
  const machineId = JSON.parse(await page.evaluate(() => localStorage.getItem('qelv.m.lan'))).id;

  // The queue call-in, recorded on the clinic PC with the phone as author.
  await page.getByText('เรียก', { exact: true }).click();
  let entry;
  for (let i = 0; i < 100 && (entry = await askClinic({ what: 'queue' })).status !== 'examining'; i++) await new Promise((r) => setTimeout(r, 100));
  assert.equal(entry.status, 'examining');
  assert.match(entry.by, /^device:PH-[0-9a-z]{8}$/);
  assert.equal(entry.by, `device:${machineId}`);

  // A search, then the pet.
  await page.click('nav [data-tab="find"]');
  await page.locator('#q').pressSequentially('ถุงเ');
  await page.locator('[data-act="pet"]').first().waitFor();
  await page.locator('[data-act="pet"]').first().click();
  await main.getByText('คุณเอ').first().waitFor();

  // A treatment written on the phone, then on the clinic PC's pet screen.
  await page.click('[data-act="open-visit"]');
  await page.fill('#fw', '12.4');
  await page.fill('#fs', 'ซึมจากมือถือ');
  await page.click('[data-act="save-visit"]');
  await page.getByText('บันทึกแล้ว ✓').waitFor();
  await main.getByText('ซึมจากมือถือ').first().waitFor();
  const onPc = await askClinic({ what: 'pet-screen', text: 'ซึมจากมือถือ' });
  assert.equal(onPc.shown, true);
  assert.deepEqual(onPc.by, [entry.by]);

  // A dose marked from the in-patient list.
  await page.click('nav [data-tab="ipd"]');
  await page.getByText('พักรักษาอยู่').waitFor();
  await page.locator('[data-act="mar"][data-skip="0"]').first().click();
  let marks;
  for (let i = 0; i < 100 && (marks = await askClinic({ what: 'marks' })).length === 0; i++) await new Promise((r) => setTimeout(r, 100));
  assert.equal(marks.length, 1);
  assert.deepEqual([marks[0].skip, marks[0].by], [false, entry.by]);

  // Writes switched off on the clinic PC while the form is open: READ_ONLY.
  await page.click('nav [data-tab="home"]');
  await main.locator('[data-act="pet"]').first().click();
  await page.click('[data-act="open-visit"]');
  assert.equal((await askClinic({ what: 'writes-off' })).ok, true);
  await page.fill('#fs', 'ไม่ควรบันทึก');
  await page.click('[data-act="save-visit"]');
  await page.getByText('คลินิกปิดการบันทึกจากมือถือไว้ ดูได้อย่างเดียว — เปิดได้ที่ตั้งค่ามือถือของคอมคลินิก').first().waitFor();

  // Phone use switched off: the next view is refused.
  assert.equal((await askClinic({ what: 'phones-off' })).ok, true);
  await page.click('nav [data-tab="home"]');
  await page.getByText('คอมคลินิกปิดการใช้มือถือไว้').first().waitFor();
  await context.close();
} finally {
  await browser.close();
  process.stdin.destroy();
}
