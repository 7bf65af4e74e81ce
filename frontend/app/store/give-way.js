// The store's own calls in flight, so that work running beside them in the
// background (a backup) can give way to them. A backup's page read queues
// in the database ahead of a save that comes a moment later, and its
// writing and checking hold the page's one thread; both only a few
// milliseconds at a time, but a save or a screen makes several round trips,
// and each one may land behind them. Waiting for the calls to end first,
// the backup runs in the gaps between what people do.

// How long after the last call ended the background waits still: a screen
// that has just been saved or shown draws itself and reads again at once.
export const QUIET_MS = 20;
// The longest the background waits at one step: under a steady stream of
// calls it still moves on, one step at a time.
export const MOST_MS = 500;
// How often a waiting step looks again while calls are in flight.
const LOOK_EVERY_MS = 5;

/* Gives {tracked(fn) -> fn's promise, counted as a call until it settles,
   giveWay() -> a promise that resolves, at the earliest in the page's next
   task, once no call has been in flight for quietMs, or after mostMs in any
   case}. */
export function callTracker({ quietMs = QUIET_MS, mostMs = MOST_MS, now = () => performance.now() } = {}) {
  let calls = 0;
  let lastEnd = -Infinity;
  const ended = () => {
    calls--;
    lastEnd = now();
  };

  function tracked(fn) {
    calls++;
    let out;
    try {
      out = Promise.resolve(fn());
    } catch (err) {
      out = Promise.reject(err);
    }
    out.then(ended, ended);
    return out;
  }

  function giveWay() {
    const until = now() + mostMs;
    return new Promise((resolve) => {
      const look = () => {
        const t = now();
        if (t >= until || (calls === 0 && t - lastEnd >= quietMs)) resolve();
        else setTimeout(look, calls === 0 ? Math.min(quietMs - (t - lastEnd), until - t) : Math.min(LOOK_EVERY_MS, until - t));
      };
      // Always a task of its own: clicks and other tasks waiting run first.
      // (A timer's task, not a message's: a chain of messages gives the
      // page no idle moment at all, and the backup's memory grew by half.)
      setTimeout(look, 0);
    });
  }

  return { tracked, giveWay };
}
