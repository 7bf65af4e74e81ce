// Receipts a crash kept from printing: the bill's id is noted on this PC
// (its printer) before the sale is saved and forgotten once the printing
// after the sale has run, well or not; a bill still noted at the next
// sign-in was saved but its receipt never went out, and its receipt is
// offered for printing then.
import { html } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { openReceiptDialog, receiptData } from './pos-receipt.js';

const { t } = app;
const STORAGE_KEY = 'qel.unprintedReceipts';

function noted() {
  try {
    const list = JSON.parse(localStorage.getItem(STORAGE_KEY) ?? '[]');
    return Array.isArray(list) ? list.filter((id) => typeof id === 'string') : [];
  } catch {
    return [];
  }
}

function keep(list) {
  try {
    if (list.length) localStorage.setItem(STORAGE_KEY, JSON.stringify(list));
    else localStorage.removeItem(STORAGE_KEY);
  } catch { /* not kept: nothing to offer after a crash */ }
}

// Before the sale of the bill `billId` is saved.
export const noteReceiptDue = (billId) => keep([...noted().filter((id) => id !== billId), billId]);

// Once the receipt's printing ran, or the sale was not saved.
export const receiptDone = (billId) => keep(noted().filter((id) => id !== billId));

// At sign-in: each noted bill that was saved gets its receipt dialog; a bill that was never saved is forgotten.
async function offerUnprinted() {
  if (!app.can('sales')) return;
  for (const billId of noted()) {
    const data = await receiptData(billId);
    receiptDone(billId);
    if (data) openReceiptDialog(data, { intro: html`<div class="alert-banner" role="alert" id="unprintedReceipt">${t('pos.rc.unprinted')}</div>` });
  }
}

app.onSignIn(() => {
  // Not waited for: the first screen opens meanwhile, the dialog over it.
  offerUnprinted().catch((err) => app.notify(String(err?.message || err), 'error'));
});
