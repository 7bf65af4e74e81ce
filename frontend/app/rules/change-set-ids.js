// The ids devices give their change sets, so that one sent again after its
// answer was lost is applied once (store/change-set-memory.js). Pure.

const ID_PATTERN = /^[A-Za-z0-9][A-Za-z0-9._:-]{7,99}$/;

// What is wrong with a change set's id, or null when it may be one.
export function changeSetIdProblem(id) {
  return typeof id === 'string' && ID_PATTERN.test(id) ? null : 'a change set id is 8 to 100 letters, digits, ".", "_", ":" or "-"';
}

// A short fingerprint of a value as JSON (a change set as sent, or the
// request a change set was made from), so that an id given again with
// other content is told apart from a retry. Not a protection: a check.
export function fingerprint(value) {
  const text = JSON.stringify(value);
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193);
  }
  return `${text.length}:${(h >>> 0).toString(16)}`;
}

/* The id of the change set a phone's write makes: the phone's own id for
   that write (`cid`, kept while the phone sends the write again) under the
   phone's device id, or null when the request carries none. */
export function phoneChangeSetId(device, cid) {
  if (typeof cid !== 'string' || !/^[A-Za-z0-9]{8,32}$/.test(cid)) return null;
  const id = `ph:${String(device).slice(0, 60)}:${cid}`;
  return changeSetIdProblem(id) ? null : id;
}
