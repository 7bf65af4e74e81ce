// Loads a screen again after changes of the kinds it shows: at once after a
// change that comes alone, but during a burst of change sets (the lines of
// a sale, the visits of a busy morning, a phone's or the other PC's saves)
// once more only when it pauses (RELOAD_QUIET_MS without another). A
// reload's reads hold up any change set sent while they run: a reload after
// every save of a burst would run just when the next save is sent, and each
// of those would wait for it. A restore counts as a change of every kind.
//   reloadWhenQuiet(screenId, () => [kinds])   (instead of the screen's reloadOn)
import { app } from './app.js';

export const RELOAD_QUIET_MS = 300;

export function reloadWhenQuiet(screenId, kindsOf, quietMs = RELOAD_QUIET_MS) {
  let burst = null; // the timer of the burst going on
  let missed = false; // changes of the burst not loaded yet
  const onScreen = () => !!app.user() && app.route().id === screenId;
  const burstOver = () => {
    burst = null;
    if (missed && onScreen()) app.reload();
    missed = false;
  };
  app.onStart(async () => {
    await app.store().onChange((touched) => {
      if (!onScreen()) return;
      const kinds = kindsOf();
      if (!(touched || []).some((c) => c.op === 'replace' || kinds.includes(c.kind))) return;
      if (burst === null) app.reload();
      else {
        missed = true;
        clearTimeout(burst);
      }
      burst = setTimeout(burstOver, quietMs);
    });
  });
}
