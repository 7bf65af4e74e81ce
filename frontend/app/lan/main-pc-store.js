// A second clinic PC set to "work on the main PC's records": the page's
// store facade (QelStore) sends every store call to the main PC's LAN
// server instead of this PC's own database, so every screen runs on the
// main PC's records. Nothing is ever written here: when the main PC cannot
// be reached, the call fails with a Thai text that says so.
//
// The request leaves the page as a plain fetch to http://ADDRESS:PORT/rpc
// with the pc token (the LAN server answers with CORS headers; the body is
// text/plain, so no preflight is needed). The main PC answers through its
// store's public half (see pc-store.js); restore, export and the rest of
// the local half are refused here without asking.
//
// Sign-in goes through the main PC's store, which hands back a session
// value standing for that user; later calls acting for that user carry it.
// While a user is signed in, the main PC's own change sets (and those of
// its phones and other PCs) are followed (change-feed.js) and told to this
// page's listeners like this PC's own.
import { PC_METHODS } from './pc-methods.js';
import { changeFeed } from './change-feed.js';
import { rpcUrl } from './main-pc-setting.js';

// The main PC's LAN server answers within 25 s (504 after that); a request
// left hanging by the network ends a little later.
const WAIT_MS = 30000;

// A change set whose answer did not come (the main PC stopped between its
// commit and its reply, or was restarting) is sent again, the same body
// under the same change set id, after each of these pauses: the main PC's
// store applies it once and answers as the first time. About half a minute
// in all, long enough for the main PC's program to start again.
export const RETRY_PAUSES_MS = Object.freeze([500, 1000, 2000, 3000, 5000, 8000, 10000]);
const OUTCOME_UNKNOWN = Object.freeze(['OFFLINE', 'NO_ANSWER']);

const TEXTS = Object.freeze({
  OFFLINE: 'ติดต่อคอมหลัก ({where}) ไม่ได้ — เครื่องนี้ไม่ได้บันทึกข้อมูลใดไว้เอง ตรวจว่าคอมหลักเปิดโปรแกรมอยู่และอยู่ในเครือข่ายเดียวกัน แล้วลองอีกครั้ง',
  NO_ANSWER: 'คอมหลัก ({where}) ไม่ตอบภายในเวลา — ถ้ากำลังบันทึก ให้เปิดรายการนั้นดูอีกครั้งว่าบันทึกแล้วหรือไม่',
  BAD_TOKEN: 'คอมหลัก ({where}) ไม่รับรหัสเชื่อมต่อนี้ — ดูรหัสสำหรับคอมเครื่องอื่นที่หน้าตั้งค่ามือถือของคอมหลัก',
  MAIN_PC_ONLY: 'ทำได้ที่คอมหลักเท่านั้น',
});

// A refusal shaped like the store's own (code, Thai message, data).
class MainPcError extends Error {
  constructor(code, message, data = {}) {
    super(message);
    this.name = 'StoreError';
    this.code = code;
    this.data = data;
  }
}

/* The store facade over the main PC named by `setting` ({address, port,
   token}). `fetchFn`, `pause`, `newId` and `onSignedOut` are for tests. A
   session the main PC no longer knows (unused for 12 hours, or its user
   deactivated) is told to the page with the main PC's reason: the page
   asks the user to sign in again over an open form, which stays as typed
   (QelApp.sessionLost), and otherwise shows the user picker. */
export function mainPcStore(setting, {
  fetchFn = (...a) => globalThis.fetch(...a),
  pause = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); }),
  newId = () => `cs-${crypto.randomUUID()}`,
  onSignedOut = (why) => (globalThis.QelApp?.sessionLost ?? globalThis.QelApp?.switchUser)?.(why),
  feedPause,
} = {}) {
  const where = `${setting.address}:${setting.port}`;
  const url = rpcUrl(setting);
  const listeners = new Set();
  let signedIn = null; // {userId, session} of the one user signed in on this PC
  const fail = (code, data) => new MainPcError(code, TEXTS[code].replace('{where}', where), data);

  function tell(touched) {
    for (const listener of listeners) {
      try { listener(touched); } catch (e) { setTimeout(() => { throw e; }); }
    }
  }

  async function post(body) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), WAIT_MS);
    try {
      const reply = await fetchFn(url, {
        method: 'POST',
        headers: { 'content-type': 'text/plain;charset=UTF-8' },
        body: JSON.stringify(body),
        signal: controller.signal,
        cache: 'no-store',
      });
      if (reply.status === 401) throw fail('BAD_TOKEN');
      if (reply.status === 504) throw fail('NO_ANSWER');
      if (!reply.ok) throw fail('OFFLINE', { status: reply.status });
      return await reply.json();
    } catch (err) {
      if (err instanceof MainPcError) throw err;
      throw fail(controller.signal.aborted ? 'NO_ANSWER' : 'OFFLINE');
    } finally {
      clearTimeout(timer);
    }
  }

  // The main PC no longer knows the session: told to the page with the
  // main PC's reason, if it gave one.
  function signedOut(why = '') {
    signedIn = null;
    feed.stop();
    setTimeout(() => onSignedOut(why), 0);
  }

  // The user's session, told by the follow of the changes, is signed out
  // once (a call may have found it out first), with the main PC's reason.
  const feed = changeFeed({
    post,
    tell,
    onSignedOut: (session, why) => { if (signedIn?.session === session) signedOut(why); },
    ...(feedPause ? { wait: feedPause } : {}),
  });

  // A change set's post: sent again under its id while its answer does not come.
  async function postChangeSet(body) {
    for (let attempt = 0; ; attempt++) {
      try {
        return await post(body);
      } catch (err) {
        if (!OUTCOME_UNKNOWN.includes(err.code) || attempt >= RETRY_PAUSES_MS.length) throw err;
        await pause(RETRY_PAUSES_MS[attempt]);
      }
    }
  }

  // One store call acting for `principal`: the answer's value, or a refusal.
  async function call(principal, method, givenArgs) {
    let args = givenArgs;
    // Every change set leaves this PC with an id: one sent again is applied once.
    if (method === 'commit' && typeof args[1]?.id !== 'string') args = [args[0], { ...(args[1] ?? {}), id: newId() }];
    const session = principal?.userId && principal.userId === signedIn?.userId ? signedIn.session : undefined;
    const body = { op: 'store', method, args, ...(session ? { session } : {}) };
    const answer = method === 'commit' ? await postChangeSet(body) : await post(body);
    if (!answer || answer.ok !== true) {
      if (answer?.code === 'NEED_SIGNIN' && session && signedIn?.session === session) signedOut(String(answer.message ?? ''));
      throw new MainPcError(String(answer?.code ?? 'FAILED'), String(answer?.message ?? ''), answer?.data ?? {});
    }
    if (method === 'signIn' && typeof answer.session === 'string') {
      signedIn = { userId: answer.value.user.id, session: answer.session };
      feed.start(answer.session, answer.changes ?? null);
    }
    if (method === 'commit') {
      tell(args[0].map((c) => ({ kind: c.kind, id: c.id ?? c.record?.id ?? '', op: c.op === 'delete' ? 'delete' : 'put' })));
    }
    if (method === 'setPin') tell([{ kind: 'users', id: args[0], op: 'put' }]);
    return answer.value;
  }

  function as(principal = null) {
    const facade = Object.fromEntries(PC_METHODS.map((m) => [m, (...args) => call(principal, m, args)]));
    facade.onChange = async (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    };
    return Object.freeze(facade);
  }

  async function handle(request, principal) {
    try {
      return { ok: true, value: await call(principal, request?.method, request?.args ?? []) };
    } catch (err) {
      return { ok: false, code: err.code ?? 'FAILED', message: err.message, ...(err.data ? { data: err.data } : {}) };
    }
  }

  const mainPcOnly = async () => { throw new MainPcError('FORBIDDEN', TEXTS.MAIN_PC_ONLY); };
  const local = Object.freeze({
    AUTOMATIC: Object.freeze({ automatic: true }),
    replaceAll: mainPcOnly,
    rebuildDerived: mainPcOnly,
    rebuildSearchIndex: mainPcOnly,
    readPage: mainPcOnly,
    exportSnapshot: mainPcOnly,
    writeBackup: mainPcOnly,
    checkBackup: mainPcOnly,
    loadBackup: mainPcOnly,
    switchToBackup: mainPcOnly,
    dropBackup: mainPcOnly,
    observeWrites: () => () => {},
  });

  return Object.freeze({
    // Nothing to open here: the first call finds out whether the main PC answers.
    open: async () => {},
    as,
    handle,
    local,
    // Where the records are (the backups are made there).
    mainPc: Object.freeze({ address: setting.address, port: setting.port }),
  });
}
