// The reference of the print benchmark: a warm headless Debian chromium
// page printing the same receipt with page.pdf() at the same size.
// Usage: node print_chromium.mjs RECEIPT_HTML RUNS OUT_PDF -> one JSON line.
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [html, runsText, outPdf] = process.argv.slice(2);
const runs = Number(runsText) || 10;
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-bench-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const page = await context.newPage();
  await page.setContent(fs.readFileSync(html, 'utf8'), { waitUntil: 'load' });
  const options = { width: '80mm', height: '200mm', printBackground: true,
    margin: { top: 0, right: 0, bottom: 0, left: 0 } };
  await page.pdf(options);  // warm
  const times = [];
  let bytes = 0;
  for (let i = 0; i < runs; i++) {
    const started = process.hrtime.bigint();
    const pdf = await page.pdf(options);
    times.push(Number(process.hrtime.bigint() - started) / 1e6);
    bytes = pdf.length;
    if (i === runs - 1) fs.writeFileSync(outPdf, pdf);
  }
  times.sort((a, b) => a - b);
  console.log(JSON.stringify({ medianMs: times[Math.floor(times.length / 2)], bytes }));
} finally {
  await context.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
