// A real OpenID Connect provider for the sign-in tests: oidc-provider on 127.0.0.1 at a port the system
// picks, one public native client and one test member, signing in through the provider's own login page.
// Usage: node oidcprovider.mjs <oidc-provider package folder> <client id>
// Prints one line of JSON, {"issuer": "..."}, once it listens; stops when its standard input closes.
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [packageDir, clientId] = process.argv.slice(2);
const { default: Provider } = await import(pathToFileURL(path.join(packageDir, 'lib', 'index.js')).href);

const members = {
  ada: {
    sub: 'ada',
    email: 'ada@example.org',
    email_verified: true,
    given_name: 'Ada',
    family_name: 'Lovelace',
    name: 'Ada Lovelace',
  },
};

const server = http.createServer();
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const issuer = `http://127.0.0.1:${server.address().port}`;

const provider = new Provider(issuer, {
  clients: [{
    client_id: clientId,
    application_type: 'native',
    token_endpoint_auth_method: 'none',
    redirect_uris: ['http://127.0.0.1/'],
    grant_types: ['authorization_code'],
    response_types: ['code'],
  }],
  claims: {
    openid: ['sub'],
    email: ['email', 'email_verified'],
    profile: ['name', 'given_name', 'family_name'],
  },
  // Scope claims go into the ID token itself, since the app never calls the userinfo endpoint.
  conformIdTokenClaims: false,
  findAccount: (ctx, id) => (members[id] ? { accountId: id, claims: () => members[id] } : undefined),
  cookies: { keys: ['only-for-this-test-run'] },
  features: { devInteractions: { enabled: true } },
});
provider.on('server_error', (ctx, error) => console.error('provider error:', error));
server.on('request', provider.callback());

process.stdout.write(`${JSON.stringify({ issuer })}\n`);
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
