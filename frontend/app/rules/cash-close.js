/*
 * The day's close: the cash in the drawer counted by Thai banknotes and
 * coins, against the cash the day's bills say should be there.
 */

import { sumSatang } from './money.js';
import { paidByMethod } from './bill.js';

// Thai banknotes and coins in satang, largest first.
export const DENOMINATIONS = Object.freeze([
  100000, 50000, 10000, 5000, 2000, // banknotes 1,000 to 20 baht
  1000, 500, 200, 100, 50, 25, // coins 10 baht to 25 satang
]);

/* The counted cash from counts by denomination ({[satang]: count}); null when
   a count is not a whole number from 0 up. */
export function countedCash(counts) {
  const amounts = [];
  for (const value of DENOMINATIONS) {
    const n = counts[value] ?? 0;
    if (!Number.isSafeInteger(n) || n < 0) return null;
    amounts.push(n * value);
  }
  return sumSatang(amounts);
}

/* Expected cash: the float at the day's start, plus cash taken, less cash
   given back (refunds of voided bills) and cash paid out of the drawer. */
export function expectedCash({ float = 0, cashIn = 0, cashRefunded = 0, paidOut = 0 }) {
  return sumSatang([float, cashIn, -cashRefunded, -paidOut]);
}

// Counted less expected: below zero the drawer is short, above it over.
export function closeDifference(counted, expected) {
  return counted - expected;
}

/* The cash a day moved through the drawer: cashIn, the cash payments taken
   that day; cashRefunded, the cash payments (of any day) of the bills voided
   that day, given back over the counter; refunds, what those bills' payments
   give back per method ([{method, satang}], cash among them: a transfer or
   card payment goes back the way it came, outside the drawer). */
export function cashOfDay({ dayPayments = [], voidedPayments = [] }) {
  const cash = (list) => sumSatang(list.filter((p) => p.method === 'cash').map((p) => p.amountSatang));
  return { cashIn: cash(dayPayments), cashRefunded: cash(voidedPayments), refunds: paidByMethod(voidedPayments) };
}
