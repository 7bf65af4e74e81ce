// A stand-in for the network side of the main PC's LAN server, between a
// main PC's page (the built page with the native stand-in, options.lan) and
// the clinic's other PCs and phones: a loopback HTTP server that checks the
// token against those the page last started the server with (the pc token
// makes a caller "pc", the phone token "phone"; a token shorter than 8
// bytes opens nothing, as in the program), hands each POST /rpc to the page
// as the event "lan://request" and answers with what the page gives
// lan_respond, 504 after 25 s. While the page's server is stopped, every
// connection is closed unanswered. CORS as the program's server answers it.
import http from 'node:http';

const CORS = {
  'access-control-allow-origin': '*',
  'access-control-allow-methods': 'POST, OPTIONS',
  'access-control-allow-headers': 'content-type, x-qel-token',
};
const ANSWER_WITHIN_MS = 25000;

export function lanBridge() {
  let page = null;
  let server = null;
  let nextId = 1;
  const waiting = new Map(); // request id -> resolve(answer text | null)

  // Run before the main PC's page loads (useClinicApp's beforeLoad).
  async function attach(mainPage) {
    page = mainPage;
    await page.exposeFunction('__qelLanAnswer', (id, body) => {
      const resolve = waiting.get(id);
      waiting.delete(id);
      resolve?.(body);
    });
  }

  // "pc", "phone", null for a bad token, or "down" while the server is stopped.
  const callerKind = (token) => page.evaluate((presented) => {
    const lan = window.__qelNative.lan;
    if (!lan.running) return 'down';
    const opens = (stored) => typeof stored === 'string' && stored.trim().length >= 8 && presented === stored;
    if (opens(lan.started?.token)) return 'pc';
    if (opens(lan.started?.phoneToken)) return 'phone';
    return null;
  }, token);

  const reply = (res, status, text) => {
    res.writeHead(status, { ...CORS, 'content-type': 'application/json' });
    res.end(text);
  };

  async function serve(req, res) {
    if (req.method === 'OPTIONS') {
      res.writeHead(204, CORS);
      res.end();
      return;
    }
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const body = Buffer.concat(chunks).toString('utf8');
    const url = new URL(req.url, 'http://bridge');
    const kind = await callerKind(url.searchParams.get('t') ?? req.headers['x-qel-token'] ?? '');
    if (kind === 'down') {
      req.socket.destroy();
      return;
    }
    if (!kind) return reply(res, 401, '{"ok":false,"reason":"BAD_TOKEN"}');
    if (url.pathname !== '/rpc' || req.method !== 'POST') return reply(res, 404, '{"ok":false,"reason":"NOT_FOUND"}');
    const id = nextId++;
    const answer = new Promise((resolve) => {
      waiting.set(id, resolve);
      setTimeout(() => { if (waiting.delete(id)) resolve(null); }, ANSWER_WITHIN_MS).unref();
    });
    await page.evaluate(([text, i, k]) => window.__qelNative.emit('lan://request', { body: text, id: i, kind: k }), [body, id, kind]);
    const text = await answer;
    if (text === null) reply(res, 504, '{"ok":false,"reason":"HOST_TIMEOUT"}');
    else reply(res, 200, text);
  }

  async function listen() {
    server = http.createServer((req, res) => {
      serve(req, res).catch(() => { if (!res.headersSent) reply(res, 500, '{"ok":false}'); else res.destroy(); });
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return server.address().port;
  }

  // One request as a phone or another program would send it: {status, answer}.
  async function send(port, token, body) {
    try {
      const r = await fetch(`http://127.0.0.1:${port}/rpc?t=${encodeURIComponent(token)}`, {
        method: 'POST', body: JSON.stringify(body), headers: { 'content-type': 'text/plain;charset=UTF-8' },
      });
      return { status: r.status, answer: await r.json() };
    } catch {
      return { status: 0, answer: null };
    }
  }

  async function close() {
    for (const resolve of waiting.values()) resolve(null);
    waiting.clear();
    server?.closeAllConnections();
    await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  }

  return { attach, listen, send, close };
}
