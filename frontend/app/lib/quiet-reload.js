// Loads a screen again after changes of the kinds it shows, once they pause
// (RELOAD_QUIET_MS without another) rather than at every change set. A
// reload's reads hold up any change set sent while they run: at once after
// each save, they would run just when the next save of a burst (the lines
// of a sale, the visits of a busy morning, a phone's or the other PC's
// saves) is sent, and every one of those would wait for them. A restore
// counts as a change of every kind.
//   reloadWhenQuiet(screenId, () => [kinds])   (instead of the screen's reloadOn)
import { app } from './app.js';

export const RELOAD_QUIET_MS = 150;

export function reloadWhenQuiet(screenId, kindsOf, quietMs = RELOAD_QUIET_MS) {
  let timer = null;
  const onScreen = () => !!app.user() && app.route().id === screenId;
  app.onStart(async () => {
    await app.store().onChange((touched) => {
      if (!onScreen()) return;
      const kinds = kindsOf();
      if (!(touched || []).some((c) => c.op === 'replace' || kinds.includes(c.kind))) return;
      clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        if (onScreen()) app.reload();
      }, quietMs);
    });
  });
}
