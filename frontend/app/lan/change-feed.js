// A second PC following the main PC's change sets: while a user is signed in
// here, one question at a time asks the main PC what changed after the last
// revision it told (the main PC holds the question until something changes,
// see change-log.js), and each answer is told to this page's change
// listeners as the store tells its own changes, so open screens load again
// through the same `reloadOn` path. When the main PC cannot say (this PC is
// too far behind, or the main PC started again), every kind counts as
// changed, as after a restore. A failed question is asked again after a
// pause that grows while the main PC stays out of reach.

export const RETRY_FIRST_MS = 1000;
export const RETRY_LONGEST_MS = 30000;

const pause = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

/* `post(body)` sends one LAN request and gives the parsed answer (it throws
   when the main PC cannot be reached); `tell(touched)` tells this page's
   listeners; `onSignedOut(session, why)` runs when the main PC no longer
   knows the session, with the main PC's reason. */
export function changeFeed({ post, tell, onSignedOut = () => {}, wait = pause }) {
  let current = null; // the running follow: {session, since, stopped}

  async function follow(run) {
    let failures = 0;
    while (!run.stopped) {
      let answer = null;
      try {
        answer = await post({ op: 'changes', since: run.since, session: run.session });
      } catch {
        answer = null;
      }
      if (run.stopped) return;
      if (answer?.ok === true && answer.value && typeof answer.value.epoch === 'string' && Number.isSafeInteger(answer.value.rev)) {
        failures = 0;
        const { epoch, rev, reload, kinds, changes } = answer.value;
        if (reload) tell((Array.isArray(kinds) ? kinds : []).map((kind) => ({ kind: String(kind), id: '*', op: 'replace' })));
        else if (Array.isArray(changes) && changes.length) tell(changes);
        run.since = { epoch, rev };
        continue;
      }
      if (answer?.code === 'NEED_SIGNIN') {
        if (current === run) stop();
        onSignedOut(run.session, String(answer.message ?? ''));
        return;
      }
      failures += 1;
      await wait(Math.min(RETRY_FIRST_MS * 2 ** (failures - 1), RETRY_LONGEST_MS));
    }
  }

  function stop() {
    if (current) current.stopped = true;
    current = null;
  }

  // Follows the changes for `session` from `since` ({epoch, rev}, as the
  // answer to signIn gave it, or null: from the first answer on).
  function start(session, since = null) {
    stop();
    const valid = since && typeof since.epoch === 'string' && Number.isSafeInteger(since.rev);
    current = { session, since: valid ? { epoch: since.epoch, rev: since.rev } : null, stopped: false };
    follow(current);
  }

  return { start, stop, following: () => current !== null };
}
