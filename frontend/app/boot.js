// Starts the application once the scripts the first screen needs have
// registered. The build parks the other feature scripts in the page as
// scripts the engine does not run (type text/x-qel-parked); the start runs
// them, in page order, once the first screen is drawn and before anyone can
// sign in (or sooner, when a feature of theirs is asked for).
import { app } from './lib/app.js';

function runParkedScripts() {
  for (const parked of document.querySelectorAll('script[type="text/x-qel-parked"]')) {
    const script = document.createElement('script');
    script.textContent = parked.textContent;
    // Runs as it is put in, as the page's own scripts would have.
    parked.replaceWith(script);
  }
}

app.start({ registerRest: runParkedScripts });
