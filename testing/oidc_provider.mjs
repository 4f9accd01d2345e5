// The real OpenID Connect provider the login tests sign in against: the npm package
// oidc-provider, listening on an ephemeral loopback port. One public native client
// ("desktop-test"), refresh tokens with rotation, revocation and browser logout; logins are
// completed at once (the account is the login hint, or "user-1"), so a plain HTTP client that
// follows redirects and keeps cookies plays the browser.
//
//   node oidc_provider.mjs <node_modules dir> [--login-form]
// With --login-form a login shows a page with a form (field "login", button "Sign in") that a
// real browser fills, as a user would; the account is what was typed.
// prints "ISSUER http://127.0.0.1:<port>" once it listens. Test routes:
//   GET /test/rotate  signs with a fresh key from now on (the old one leaves the key set)
//   GET /test/counts  how often each endpoint was called

import crypto from 'node:crypto';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// A test that ends without stopping the provider (an abort) must not leave it running: it would
// hold the test's output open and the test runner would wait for it.
const parent = process.ppid;
setInterval(() => {
  if (process.ppid !== parent) process.exit(0);
}, 500).unref();

const modulesDir = process.argv[2];
const loginForm = process.argv.includes('--login-form');
const { default: Provider } = await import(
  pathToFileURL(path.join(modulesDir, 'oidc-provider', 'lib', 'index.js')).href);

let keyNumber = 0;
function newKey() {
  keyNumber += 1;
  const { privateKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
  return { ...privateKey.export({ format: 'jwk' }), kid: `key-${keyNumber}`, alg: 'RS256', use: 'sig' };
}
let signingKey = newKey();
const counts = { discovery: 0, jwks: 0, token: 0, userinfo: 0, revocation: 0, end_session: 0 };

const server = http.createServer();
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const issuer = `http://127.0.0.1:${server.address().port}`;

function findAccount(ctx, id) {
  return {
    accountId: id,
    async claims() {
      return {
        sub: id,
        email: `${id}@example.com`,
        email_verified: true,
        name: `Test ${id}`,
        preferred_username: id,
      };
    },
  };
}

function build() {
  return new Provider(issuer, {
    clients: [{
      client_id: 'desktop-test',
      application_type: 'native',
      token_endpoint_auth_method: 'none',
      grant_types: ['authorization_code', 'refresh_token'],
      response_types: ['code'],
      redirect_uris: ['http://127.0.0.1/callback'],
      post_logout_redirect_uris: [],
    }],
    jwks: { keys: [signingKey] },
    findAccount,
    claims: {
      openid: ['sub'],
      email: ['email', 'email_verified'],
      profile: ['name', 'preferred_username'],
    },
    scopes: ['openid', 'offline_access', 'profile', 'email'],
    features: {
      devInteractions: { enabled: false },
      revocation: { enabled: true },
      rpInitiatedLogout: { enabled: true },
    },
    pkce: { required: () => true },
    interactions: { url: (ctx, interaction) => `/interaction/${interaction.uid}` },
    issueRefreshToken: async (ctx, client) => client.grantTypeAllowed('refresh_token'),
    rotateRefreshToken: true,
    ttl: { AccessToken: 3600, IdToken: 3600, RefreshToken: 86400 },
    cookies: { keys: ['test-cookie-key'] },
  });
}
let provider = build();

async function interaction(req, res) {
  const details = await provider.interactionDetails(req, res);
  const { prompt, params, session } = details;
  let result;
  if (prompt.name === 'login' && loginForm && req.method === 'GET') {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(`<!doctype html><title>Test provider sign-in</title><h1>Test provider</h1>
<form method="post" action="/interaction/${details.uid}">
<label>Account <input name="login" value="${String(params.login_hint || '').replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`)}"></label>
<button type="submit">Sign in</button></form>`);
    return;
  }
  if (prompt.name === 'login' && loginForm) {
    let body = '';
    for await (const chunk of req) body += chunk;
    const typed = new URLSearchParams(body).get('login') || 'user-1';
    result = { login: { accountId: typed } };
  } else if (prompt.name === 'login') {
    result = { login: { accountId: params.login_hint || 'user-1' } };
  } else {
    const grant = new provider.Grant({ accountId: session.accountId, clientId: params.client_id });
    grant.addOIDCScope(params.scope);
    result = { consent: { grantId: await grant.save() } };
  }
  await provider.interactionFinished(req, res, result, { mergeWithLastSubmission: false });
}

function sendJson(res, value) {
  res.writeHead(200, { 'content-type': 'application/json' });
  res.end(JSON.stringify(value));
}

const counted = {
  '/.well-known/openid-configuration': 'discovery',
  '/jwks': 'jwks',
  '/token': 'token',
  '/me': 'userinfo',
  '/token/revocation': 'revocation',
  '/session/end': 'end_session',
};

server.on('request', (req, res) => {
  const url = new URL(req.url, issuer);
  if (url.pathname === '/test/rotate') {
    signingKey = newKey();
    provider = build();  // the in-memory grants and tokens are shared by every instance
    sendJson(res, { kid: signingKey.kid });
    return;
  }
  if (url.pathname === '/test/counts') {
    sendJson(res, counts);
    return;
  }
  if (url.pathname.startsWith('/interaction/')) {
    interaction(req, res).catch((error) => {
      res.writeHead(500);
      res.end(String(error));
    });
    return;
  }
  const name = counted[url.pathname];
  if (name) counts[name] += 1;
  provider.callback()(req, res);
});

console.log(`ISSUER ${issuer}`);
