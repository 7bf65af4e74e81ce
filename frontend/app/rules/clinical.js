/*
 * Rules of the clinic's daily medical records that the screens share: the
 * next queue number of a day, the next dose offered for a vaccination, which
 * visit is a pet's newest, the order of a day's appointments, the rows of a
 * form left blank, and the names and folders of pet photos.
 */

import { addDays, isValidDate } from './dates.js';

// A vaccination is offered a next dose this many days after the date given.
export const VACCINE_INTERVAL_DAYS = 365;

/* The next due date offered for a row of this kind given on `date`: one
   interval later for a vaccination; "" for a deworming or an invalid date
   (the user fills it in). */
export function offeredNextDue(kind, date) {
  if (kind !== 'vaccine' || !isValidDate(date)) return '';
  return addDays(date, VACCINE_INTERVAL_DAYS);
}

/* The number for the next pet in a day's queue, given the entry with the
   highest number so far (or null): numbers start at 1 each day. */
export function nextQueueNumber(lastEntry) {
  const no = lastEntry ? lastEntry.no : 0;
  return Number.isSafeInteger(no) && no > 0 ? no + 1 : 1;
}

/* The change that moves the queue entry to `status` at instant `now`: the
   call-in ("examining") notes when the pet was called, "done" when it
   finished; the store refuses it when the entry's status moved meanwhile. */
export function queueStatusChange(entry, status, now) {
  const set = { status };
  if (status === 'examining') set.calledAt = now;
  if (status === 'done') set.doneAt = now;
  return { op: 'patch', kind: 'queue', id: entry.id, set, was: { status: entry.status } };
}

const text = (v) => (typeof v === 'string' ? v : '');
const codeOrder = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

/* True when `visit` is at least as new as `latest` (the pet's newest stored
   visit, or null): then its weight is the pet's last weight. The same visit
   edited again counts as the newest. */
export function isNewestVisit(visit, latest) {
  if (!latest || latest.id === visit.id) return true;
  const byDate = codeOrder(text(visit.date), text(latest.date));
  if (byDate !== 0) return byDate > 0;
  return (Number(visit.at) || 0) >= (Number(latest.at) || 0);
}

/* Order of appointments: by date, then time (those without a time after the
   timed ones of their day), then the earlier booked, then id. */
export function compareAppointments(a, b) {
  const key = (x) => text(x.date) + ' ' + (text(x.time) || '99:99');
  return codeOrder(key(a), key(b)) ||
    (Number(a.created) || 0) - (Number(b.created) || 0) ||
    codeOrder(text(a.id), text(b.id));
}

/* The rows of a repeating form section (medicines, lab results) without the
   rows the user left entirely blank; `fields` are the row's text fields. */
export function dropBlankRows(rows, fields) {
  return rows.filter((row) => fields.some((f) => String(row[f] ?? '').trim() !== ''));
}

// --- pet photos ---------------------------------------------------------------

/* Image kinds a photo may be, recognised by the file's first bytes, never by
   its name: what the user picked may be named anything. */
const IMAGE_KINDS = [
  { ext: 'jpg', mime: 'image/jpeg', test: (b) => b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff },
  { ext: 'png', mime: 'image/png', test: (b) => [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a].every((x, i) => b[i] === x) },
  { ext: 'gif', mime: 'image/gif', test: (b) => b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x38 },
  {
    ext: 'webp', mime: 'image/webp',
    test: (b) => b[0] === 0x52 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x46 &&
      b[8] === 0x57 && b[9] === 0x45 && b[10] === 0x42 && b[11] === 0x50,
  },
];

// {ext, mime} of the image in `bytes` (a Uint8Array), or null when it is none of the kinds kept.
export function imageKindOf(bytes) {
  if (!bytes || bytes.length < 12) return null;
  const kind = IMAGE_KINDS.find((k) => k.test(bytes));
  return kind ? { ext: kind.ext, mime: kind.mime } : null;
}

// The image type of a stored photo's name (by the extension the program gave it), or "".
export function mimeOfPhotoName(name) {
  const ext = /\.([a-z]+)$/.exec(text(name))?.[1];
  return IMAGE_KINDS.find((k) => k.ext === ext)?.mime ?? '';
}

/* A photo's file name, made by the program alone: the time it was added
   (Unix ms), a random part of hex digits and the image kind's extension, for
   example "1765950000000-3fa9c2d1.jpg". */
export function photoFileName(now, randomHex, ext) {
  if (!Number.isSafeInteger(now) || now < 0) throw new RangeError('photoFileName: now must be Unix milliseconds');
  if (!/^[0-9a-f]{8,32}$/.test(randomHex)) throw new RangeError('photoFileName: the random part must be 8 to 32 hex digits');
  if (!IMAGE_KINDS.some((k) => k.ext === ext)) throw new RangeError(`photoFileName: not an image kind: ${ext}`);
  return `${now}-${randomHex}.${ext}`;
}

/* The folder of a pet's photos as path parts below Documents, or null when
   the pet's id could not safely be one folder name (ids are the program's
   own, but a record can come back from a file). */
export function photoFolderParts(petId) {
  if (typeof petId !== 'string' || !/^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$/.test(petId)) return null;
  return ['Quelvane', 'photos', petId];
}
