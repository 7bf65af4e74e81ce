// A look-up that keeps up with typing: one runs at a time and starts at once
// (no fixed delay); text typed while one runs is only noted, and when it ends
// the latest text is looked up next. An answer is shown only while its text
// is still the latest, so a slow answer never replaces a later one.
//   const look = latestOnly(find, show);
//   look(query)      find(query) -> Promise of answer; show(query, answer)
//   look.cancel()    whatever runs or waits is dropped (the box was cleared)
export function latestOnly(find, show) {
  let latest = null;
  let running = false;
  let waiting = false;
  async function look(query) {
    latest = { query };
    if (running) {
      waiting = true;
      return;
    }
    running = true;
    try {
      do {
        waiting = false;
        const asked = latest;
        let answer;
        try {
          answer = await find(asked.query);
        } catch (err) {
          if (asked === latest) throw err;
          continue; // a later text is looked up instead
        }
        if (asked === latest) show(asked.query, answer);
      } while (waiting);
    } finally {
      running = false;
    }
  }
  look.cancel = () => {
    latest = null;
    waiting = false;
  };
  return look;
}
