// Starts the application once the scripts the first screen needs have
// registered. The build parks the other feature scripts: each keeps its
// empty script in the page, of a type the engine does not run (type
// text/x-qel-parked, its slot in data-slot), and its code is in
// parked-slots.json. The start runs them, in page order, once the first
// screen is drawn and before anyone can sign in (or sooner, when a feature
// of theirs is asked for); their code is read then, at once, so that the
// feature asked for is there when the call returns.
import { app } from './lib/app.js';

const PARKED = 'script[type="text/x-qel-parked"]';

function parkedCode() {
  const request = new XMLHttpRequest();
  request.open('GET', 'parked-slots.json', false);
  request.send();
  if (request.status !== 200) throw new Error(`the features' scripts could not be read (${request.status})`);
  return JSON.parse(request.responseText);
}

function runParkedScripts() {
  const parked = [...document.querySelectorAll(PARKED)];
  if (parked.length === 0) return;
  const code = parkedCode();
  for (const element of parked) {
    const script = document.createElement('script');
    script.textContent = code[element.dataset.slot] ?? '';
    // Runs as it is put in, as the page's own scripts would have.
    element.replaceWith(script);
  }
}

app.start({ registerRest: runParkedScripts });
