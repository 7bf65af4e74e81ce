/*
 * The PromptPay payload of a transfer: the EMVCo QR text for the clinic's
 * PromptPay id (a mobile number of 10 digits, or a national or tax id of 13)
 * and the amount, made by npm promptparse. The page draws it as a QR code.
 */

import { anyId } from 'promptparse/generate';

// The id's digits and its kind, or null when it is neither a mobile number nor a 13-digit id.
export function promptPayTarget(id) {
  const digits = String(id ?? '').replace(/[\s-]/g, '');
  if (/^0\d{9}$/.test(digits)) return { type: 'MSISDN', target: digits };
  if (/^\d{13}$/.test(digits)) return { type: 'NATID', target: digits };
  return null;
}

// The QR text for paying `satang` to the PromptPay id, or null for an id that is not one.
export function promptPayPayload(id, satang) {
  const target = promptPayTarget(id);
  if (!target || !Number.isSafeInteger(satang) || satang <= 0) return null;
  return anyId({ ...target, amount: satang / 100 });
}
