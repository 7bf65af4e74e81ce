// The main PC's answer to the store requests of the clinic's other PCs.
//
// A second PC set to work on this PC's records sends each of its store calls
// as one LAN request with the pc token:
//   {op: 'store', method, args, session?}
// and gets the store's own answer back: {ok: true, value} or {ok: false,
// code, message, data?}. Only the store's public half is answered (reads,
// change sets, search, sign-in, the user list without PIN digests), through
// QelStore.handle; restore, export, rebuild and every other local method
// stay on this PC. The phone token never reaches the store this way.
//
// Who acts: the pc token only says "a PC of this clinic", so a user id sent
// with the request would let any holder of the token act as any user. A
// successful signIn through this entry therefore hands out a session value
// (32 random bytes) that stands for that user on later calls; the second PC
// sends it back and the store sees that user as the principal. A call
// without a session acts as nobody (it may read the clinic's name, list the
// users and sign in). The sessions outlive a restart of the main PC: they
// are kept in a database of this PC's as SHA-256 digests (the values
// themselves only ever travel to the PC that signed in), so a second PC's
// user stays signed in while the main PC's program starts again. One
// unused for 12 hours is forgotten; then the second PC's user signs in again
// (NEED_SIGNIN), over the form they were filling in.
//
// Every call is marked as made over the LAN: the store then never gives the
// LAN's tokens, not even to the clinic owner signed in on a second PC (that
// PC keeps its own pc token from pairing).
//
// What changed on the main PC: {op: 'changes', since, session} answers from
// the change log (change-log.js) what was changed after revision `since`,
// waiting a while when nothing was yet: {ok: true, value: {epoch, rev,
// sets}} or {..., reload: true}. Only a signed-in user's PC is told; the
// answer to signIn carries the revision the user's screens start from
// (`changes`), so nothing changed after it is missed. A PC is not told its
// own change sets: it told its screens when the save was answered.
import { openDB } from 'idb';
import { PC_METHODS } from './pc-methods.js';
import { overLan } from '../store/lan-secrets.js';
import { HOLD_MS, isCursor, pageChangeLog } from './change-log.js';

export { PC_METHODS };

// A session unused this long is forgotten (a working day with its breaks).
export const SESSION_IDLE_MS = 12 * 60 * 60 * 1000;
// At most this many sessions are kept; the longest unused goes first.
export const SESSION_LIMIT = 200;

const MESSAGES = Object.freeze({
  BAD_REQUEST: 'คำขอไม่ถูกต้อง',
  FORBIDDEN: 'คุณไม่มีสิทธิ์ทำรายการนี้',
  NEED_SIGNIN: 'คอมหลักไม่รู้จักการเข้าระบบนี้แล้ว กรุณาเข้าระบบอีกครั้ง',
  FAILED: 'บันทึกไม่สำเร็จ',
});

// Where the page keeps the sessions' digests (a database of their own, in
// no backup: a transaction committed there outlives the program killed the
// moment after), and how often at most their last use is written there (a
// new or forgotten session is written at once).
const SESSIONS_DATABASE = 'quelvane-pc-sessions';
const KEEP_USE_EVERY_MS = 60000;

// The sessions kept in the page's database: [[digest, {userId, used}]].
export function databaseSessionKeeper(name = SESSIONS_DATABASE) {
  let db = null;
  const open = () => (db ??= openDB(name, 1, { upgrade(d) { d.createObjectStore('sessions'); } }));
  return Object.freeze({
    async read() {
      const list = await (await open()).get('sessions', 'all');
      return Array.isArray(list) ? list : [];
    },
    async write(list) {
      await (await open()).put('sessions', list, 'all');
    },
  });
}

async function digestOf(session) {
  const bytes = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(session));
  return Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, '0')).join('');
}

const keptEntry = (e) => Array.isArray(e) && typeof e[0] === 'string' && typeof e[1]?.userId === 'string' && Number.isFinite(e[1]?.used);

const refusal = (code, detail) => ({ ok: false, code, message: detail ? `${MESSAGES[code]}: ${detail}` : MESSAGES[code] });

const isObject = (v) => !!v && typeof v === 'object' && !Array.isArray(v);

// True for a body that is a store request or a question about the changes
// (the other bodies of a pc are phone operations).
export function isStoreRequest(body) {
  return isObject(body) && (body.op === 'store' || body.op === 'changes');
}

function randomSession() {
  const bytes = crypto.getRandomValues(new Uint8Array(32));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/* The answering function over `handle` (QelStore.handle by default) and
   the change log `changes`, with its own table of sessions. `now`,
   `newSession` and `holdMs` are for tests. */
export function pcStoreAnswerer({
  handle = (request, principal) => globalThis.QelStore.handle(request, principal),
  changes = pageChangeLog,
  now = () => Date.now(),
  newSession = randomSession,
  holdMs = HOLD_MS,
  keeper = null, // {read(), write(list)}, each may be async: where the sessions outlive a restart
} = {}) {
  // digest of the session -> {userId, used}; Map order = least recently used first
  const sessions = new Map();
  // The kept sessions are read at the first request that needs them, not
  // at the page's start, which has its first screen to draw.
  let reading = null;
  const loaded = () => (reading ??= (async () => {
    const list = keeper ? await keeper.read() : [];
    for (const [digest, s] of list.filter(keptEntry).sort((a, b) => a[1].used - b[1].used)) {
      if (!sessions.has(digest)) sessions.set(digest, { userId: s.userId, used: s.used });
    }
  })().catch(() => {}));
  let keptAt = -Infinity;
  // Resolves once the sessions as they are now are kept (a failure keeps them in memory only).
  const keep = async (t) => {
    if (!keeper) return;
    keptAt = t;
    try { await keeper.write([...sessions]); } catch { /* kept in memory only */ }
  };

  function forgetIdle(t) {
    let forgot = false;
    for (const [key, s] of sessions) {
      if (t - s.used > SESSION_IDLE_MS) {
        sessions.delete(key);
        forgot = true;
      }
    }
    if (forgot) keep(t).catch(() => {});
  }

  // The user the session of this digest stands for, or null when it is
  // unknown or has expired; a use moves it to the back (used last).
  function userOf(digest, t) {
    const found = sessions.get(digest);
    if (!found) return null;
    sessions.delete(digest);
    if (t - found.used > SESSION_IDLE_MS) return null;
    found.used = t;
    sessions.set(digest, found);
    if (t - keptAt >= KEEP_USE_EVERY_MS) keep(t).catch(() => {});
    return found.userId;
  }

  async function issue(userId, t) {
    const session = newSession();
    sessions.set(await digestOf(session), { userId, used: t });
    while (sessions.size > SESSION_LIMIT) sessions.delete(sessions.keys().next().value);
    // The session is handed out once it is kept: whatever it is used for
    // outlives a restart with it.
    await keep(t);
    return session;
  }

  /* Answers one store request of a clinic PC. `body` is the parsed request
     (or its text), `caller` {kind, ...} as the LAN listener gives it. Never
     throws. */
  async function answerStoreRequest(body, caller) {
    try {
      if (caller?.kind !== 'pc') return refusal('FORBIDDEN', 'store requests need the pc token');
      let request = body;
      if (typeof request === 'string') {
        try { request = JSON.parse(request); } catch { return refusal('BAD_REQUEST', 'the body is not JSON'); }
      }
      if (!isStoreRequest(request)) return refusal('BAD_REQUEST', 'not a store request');
      if (request.op === 'changes') return await answerChanges(request);
      const { method, args = [], session } = request;
      if (typeof method !== 'string') return refusal('BAD_REQUEST', 'method is a text');
      if (!PC_METHODS.includes(method)) return refusal('FORBIDDEN', `${method} is done on the main PC only`);
      if (session !== undefined && (typeof session !== 'string' || session === '')) return refusal('BAD_REQUEST', 'session is a text');
      await loaded();
      const t = now();
      forgetIdle(t);
      let principal = null;
      const digest = session === undefined ? null : await digestOf(session);
      if (digest !== null) {
        const userId = userOf(digest, t);
        if (!userId) return refusal('NEED_SIGNIN');
        principal = { userId };
      }
      const logged = changes.cursor().rev;
      const answer = await handle({ method, args }, overLan(principal));
      // The store tells a change set as its last step before answering, so
      // nothing else was logged since: the newest revision is this set's.
      // (A change set answered from the store's memory of its id is told
      // no more, so nothing is marked for it.)
      if (answer?.ok && digest !== null && changes.cursor().rev > logged) changes.markOrigin(changes.cursor().rev, digest);
      if (method === 'signIn' && answer?.ok && typeof answer.value?.user?.id === 'string') {
        // The revision is taken before the session is kept: a change told
        // meanwhile is told to the PC again rather than missed.
        const from = changes.cursor();
        return { ...answer, session: await issue(answer.value.user.id, now()), changes: from };
      }
      return answer;
    } catch (err) {
      return refusal('FAILED', String(err?.message || err));
    }
  }

  // What changed since the PC's revision, for a signed-in user's PC only.
  async function answerChanges({ since = null, session }) {
    if (!isCursor(since)) return refusal('BAD_REQUEST', 'since is {epoch, rev} or null');
    if (typeof session !== 'string' || session === '') return refusal('NEED_SIGNIN');
    await loaded();
    const digest = await digestOf(session);
    const t = now();
    forgetIdle(t);
    // Following the changes is no use of the session: a PC left open keeps
    // its user signed in no longer than one left alone. A session kept over
    // a restart of this PC is followed on; the PC's revision then belongs to
    // the log's earlier epoch and it is told to load everything again.
    const found = sessions.get(digest);
    if (!found || t - found.used > SESSION_IDLE_MS) return refusal('NEED_SIGNIN');
    return { ok: true, value: await changes.wait(since, holdMs, digest) };
  }

  return { answerStoreRequest, sessionCount: () => sessions.size };
}

const pageAnswerer = pcStoreAnswerer({ keeper: databaseSessionKeeper() });

// The page's own answerer, over the page's QelStore.
export const answerStoreRequest = pageAnswerer.answerStoreRequest;
