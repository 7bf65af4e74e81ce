/*
 * Offsets of time zones from UTC, asked of the time-zone database (Intl) as
 * seldom as possible: that is the dearest step of turning instants into wall
 * clock times and back, and a round or a list does it for every row.
 *
 * A "wall" time is the wall-clock reading of a zone written as the UTC
 * milliseconds that read the same (08:00 on 2026-12-17 is
 * Date.UTC(2026, 11, 17, 8)).
 */

const HOUR = 3600000;
export const DAY = 24 * HOUR;
// Every zone's offset from UTC lies within these bounds.
export const MOST_BEHIND_UTC = 12 * HOUR;
export const MOST_AHEAD_OF_UTC = 14 * HOUR;

const offsetFormatters = new Map();
function offsetFormatter(timeZone) {
  let f = offsetFormatters.get(timeZone);
  if (!f) {
    f = new Intl.DateTimeFormat('en-US-u-ca-gregory-nu-latn', {
      timeZone, hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit',
      hour: '2-digit', minute: '2-digit', second: '2-digit',
    });
    offsetFormatters.set(timeZone, f);
  }
  return f;
}

// The zone's offset from UTC at an instant, in ms (Bangkok: +7 h).
function zoneOffset(instant, timeZone) {
  const p = Object.create(null);
  for (const part of offsetFormatter(timeZone).formatToParts(instant)) p[part.type] = part.value;
  const asUtc = Date.UTC(Number(p.year), Number(p.month) - 1, Number(p.day), Number(p.hour), Number(p.minute), Number(p.second));
  return asUtc - Math.floor(instant / 1000) * 1000;
}

/* The instant of a wall time, asking the database. A time that a
   daylight-saving change skips is read with the offset before the change; a
   repeated hour gives its first occurrence. The offsets a day before and a
   day after are the two the wall time can have. */
export function exactInstant(wall, timeZone) {
  const before = zoneOffset(wall - DAY, timeZone);
  const after = zoneOffset(wall + DAY, timeZone);
  const reads = (instant) => zoneOffset(instant, timeZone) === wall - instant;
  const early = wall - Math.max(before, after);
  if (reads(early)) return early;
  const late = wall - Math.min(before, after);
  return reads(late) ? late : wall - before;
}

// Per zone, per day D (a multiple of DAY): the offset that holds for every
// instant from D - MOST_AHEAD_OF_UTC to D + DAY + MOST_BEHIND_UTC, or null
// when the zone changes its offset in that span. That span holds every
// instant of the UTC day D and every instant of the wall-clock day D.
const steadyOffsets = new Map();
const STEADY_DAYS_KEPT = 4000;

export function steadyOffset(day, timeZone) {
  let days = steadyOffsets.get(timeZone);
  if (!days) {
    days = new Map();
    steadyOffsets.set(timeZone, days);
  }
  let offset = days.get(day);
  if (offset === undefined) {
    const early = zoneOffset(day - MOST_AHEAD_OF_UTC, timeZone);
    const middle = zoneOffset(day + DAY / 2, timeZone);
    const late = zoneOffset(day + DAY + MOST_BEHIND_UTC, timeZone);
    offset = early === middle && middle === late ? early : null;
    if (days.size >= STEADY_DAYS_KEPT) days.clear();
    days.set(day, offset);
  }
  return offset;
}

// The instant of a wall time in a zone.
export function wallInstant(wall, timeZone) {
  const offset = steadyOffset(Math.floor(wall / DAY) * DAY, timeZone);
  return offset === null ? exactInstant(wall, timeZone) : wall - offset;
}

// The wall time at an instant in a zone, or null where the zone changes its
// offset near that instant (the caller then asks Intl itself).
export function steadyWallTime(instant, timeZone) {
  const offset = steadyOffset(Math.floor(instant / DAY) * DAY, timeZone);
  return offset === null ? null : instant + offset;
}
