// Answers the LAN server's requests. The desktop program hands each POST
// "/rpc" that carried a good token to the page as the event "lan://request"
// ({body, id, kind}: the request's text unchanged, its id, and "phone" or
// "pc" by the token it carried) and sends back, as the reply, the text that
// the page gives lan_respond for that id, if it comes within 25 seconds.
// So every request is answered exactly once, and in time: a body that is not
// a request gets BAD_INPUT, and an operation still running shortly before the
// server gives up is answered ERROR (its late result is dropped).
import { answerOperation } from './operations.js';
import { answerStoreRequest, isStoreRequest } from './pc-store.js';

export const REQUEST_EVENT = 'lan://request';
// The server waits 25 s after emitting the event; the answer must be there first.
export const ANSWER_WITHIN_MS = 24000;

const BAD_INPUT = Object.freeze({ ok: false, reason: 'BAD_INPUT' });
const ERROR = Object.freeze({ ok: false, reason: 'ERROR' });

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

/* The answer object for one event payload. `deps.answerOperation` and
   `deps.answerStoreRequest` replace the answering functions in tests. */
export async function answerLanRequest(payload, deps = {}) {
  const operation = deps.answerOperation ?? answerOperation;
  const storeRequest = deps.answerStoreRequest ?? answerStoreRequest;
  if (!isObject(payload) || typeof payload.body !== 'string' || (payload.kind !== 'phone' && payload.kind !== 'pc')) return BAD_INPUT;
  let request;
  try {
    request = JSON.parse(payload.body);
  } catch {
    return BAD_INPUT;
  }
  if (!isObject(request)) return BAD_INPUT;
  // The store's interface for the clinic's other PCs ({op: 'store', method,
  // args, session} and {op: 'changes', since, session}); it refuses every
  // caller but the pc token's itself.
  if (isStoreRequest(request)) return storeRequest(request, { kind: payload.kind });
  const device = isObject(request.from) ? request.from.machineId : undefined;
  return operation(request, { kind: payload.kind, device });
}

/* Listens to the server's requests through the program's interface object
   `api` and answers each with lan_respond within `withinMs`. Resolves with
   the function that stops listening. */
export async function listenForLanRequests(api, { withinMs = ANSWER_WITHIN_MS, ...deps } = {}) {
  async function answer(payload) {
    let timer;
    const late = new Promise((resolve) => { timer = setTimeout(() => resolve(ERROR), withinMs); });
    let result;
    try {
      result = await Promise.race([answerLanRequest(payload, deps).catch(() => ERROR), late]);
    } finally {
      clearTimeout(timer);
    }
    let text;
    try {
      text = JSON.stringify(result);
    } catch {
      text = JSON.stringify(ERROR);
    }
    // An id the server cannot have sent has no one waiting for it.
    if (!Number.isSafeInteger(payload?.id) || payload.id < 0) return;
    await api.core.invoke('lan_respond', { id: payload.id, body: text }).catch(() => {});
  }
  return api.event.listen(REQUEST_EVENT, (event) => { answer(event?.payload); });
}
