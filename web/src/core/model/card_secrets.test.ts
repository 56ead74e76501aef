import { describe, expect, it } from 'vitest';
import { cardSecretSlots, credentialHeaderName, urlWithoutCredentials, withCardSecrets, withoutCardSecrets } from './card_secrets';
import type { ApiCard, Workspace, WorkspaceSnapshot } from './types';

describe('credentialHeaderName', () => {
  it.each([
    ['Authorization', true],
    ['x-api-key', true],
    ['api_key', true],
    ['X-Auth-Token', true],
    ['Set-Cookie', true],
    ['X-Auth-Key', true],
    ['Ocp-Apim-Subscription-Key', true],
    ['Authentication', true],
    ['DD-APPLICATION-KEY', true],
    ['X-Functions-Key', true],
    ['signature', true],
    ['Accept', false],
    ['X-Request-Id', false],
    ['Keep-Alive', false],
  ])('%s → %s', (name, credential) => expect(credentialHeaderName(name)).toBe(credential));
});

describe('urlWithoutCredentials', () => {
  it.each([
    ['https://ana:s3nha@api.example/v1', 'https://api.example/v1'],
    ['http://a:b@c@host:8080/x?y=1', 'http://host:8080/x?y=1'],
    ['https://api.example/v1?api_key=k1&page=2', 'https://api.example/v1?api_key=&page=2'],
    ['/pedidos?token=t1&key=k2&secret=s3&password=p4&signature=g5', '/pedidos?token=&key=&secret=&password=&signature='],
    ['/p?API-KEY=k&x=1#token=frag', '/p?API-KEY=&x=1#token=frag'],
    ['/p?api%5Fkey=k&q=a+b', '/p?api%5Fkey=&q=a+b'],
    ['/p?token&empty=&page=3', '/p?token&empty=&page=3'],
    ['/p?r=https://u:p@elsewhere/', '/p?r=https://u:p@elsewhere/'],
    ['https://api.example/user@home?page=1', 'https://api.example/user@home?page=1'],
    ['', ''],
  ])('%s → %s', (url, kept) => expect(urlWithoutCredentials(url)).toBe(kept));
});

describe('withoutCardSecrets', () => {
  it('blanks API tokens and passwords and database passwords, and nothing else', () => {
    const snapshot = {
      version: 1,
      global: '',
      workspaces: [
        {
          id: 'w1',
          name: 'W',
          cwd: '',
          instructions: '',
          nodes: [],
          edges: [],
          apis: [{ id: 'a1', name: 'Pedidos', auth: { kind: 'basic', token: 't', user: 'ana', password: 'p', header: '' } }],
          databases: [{ id: 'd1', alias: 'db', password: 'segredo' }],
        },
        { id: 'w2', name: 'Sem cards', cwd: '', instructions: '', nodes: [], edges: [] },
      ],
    } as unknown as WorkspaceSnapshot;
    const mirror = withoutCardSecrets(snapshot);
    expect(JSON.stringify(mirror)).not.toMatch(/"t"|"p"|segredo/);
    expect(mirror.workspaces[0].apis?.[0].auth).toEqual({ kind: 'basic', token: '', user: 'ana', password: '', header: '' });
    expect(mirror.workspaces[1]).toEqual(snapshot.workspaces[1]);
    expect(snapshot.workspaces[0].databases?.[0].password).toBe('segredo');
  });

  it('blanks the values of headers named for credentials and the credentials of URLs, on the card and its saved requests', () => {
    const api = {
      id: 'a1',
      name: 'Pedidos',
      headers: [
        { key: 'X-Api-Key', value: 'k-1' },
        { key: 'Accept', value: 'application/json' },
      ],
      requests: [{ id: 'r1', path: '/p?token=k-4&page=2', headers: [{ key: 'Cookie', value: 'sid=k-2' }] }],
      baseUrl: 'https://ana:k-3@api.example/v1',
    };
    const snapshot = {
      version: 1,
      global: '',
      workspaces: [{ id: 'w1', name: 'W', cwd: '', instructions: '', nodes: [], edges: [], apis: [api] }],
    } as unknown as WorkspaceSnapshot;
    const mirror = JSON.stringify(withoutCardSecrets(snapshot));
    expect(mirror).not.toMatch(/k-1|k-2|k-3|k-4/);
    expect(mirror).toContain('application/json');
    expect(mirror).toContain('https://api.example/v1');
    expect(mirror).toContain('/p?token=&page=2');
  });
});

describe('withCardSecrets', () => {
  const blankApi = {
    id: 'a1',
    name: 'Pedidos',
    auth: { kind: 'basic', token: '', user: 'ana', password: '', header: '' },
    headers: [
      { key: 'Accept', value: 'application/json' },
      { key: 'X-Api-Key', value: '' },
    ],
    requests: [{ id: 'r1', path: '/p?token=&page=2' }],
    baseUrl: 'https://api.example/v1',
  };
  const workspaces = [
    { id: 'w1', name: 'W', cwd: '', instructions: '', nodes: [], edges: [], apis: [blankApi], databases: [{ id: 'd1', alias: 'db' }] },
    { id: 'w2', name: 'Outro', cwd: '', instructions: '', nodes: [], edges: [] },
  ] as unknown as Workspace[];
  const changes = [
    {
      workspace: 'w1',
      list: 'apis' as const,
      card: 'a1',
      set: [
        { pointer: '/auth/token', value: 'tok', blank: '' },
        { pointer: '/auth/password', value: 'pw', blank: '' },
        { pointer: '/headers/1/value', value: 'k-1', blank: '' },
        { pointer: '/requests/0/path', value: '/p?token=k-4&page=2', blank: '/p?token=&page=2' },
        { pointer: '/baseUrl', value: 'https://ana:k-3@api.example/v1', blank: 'https://api.example/v1' },
      ],
    },
    { workspace: 'w1', list: 'databases' as const, card: 'd1', set: [{ pointer: '/password', value: 'segredo', blank: '' }] },
  ];

  it('puts every secret in its slot, a slot missing in a card that lacks the member included', () => {
    const filled = withCardSecrets(workspaces, changes);
    expect(filled[0].apis?.[0]).toEqual({
      ...blankApi,
      auth: { ...blankApi.auth, token: 'tok', password: 'pw' },
      headers: [blankApi.headers[0], { key: 'X-Api-Key', value: 'k-1' }],
      requests: [{ id: 'r1', path: '/p?token=k-4&page=2' }],
      baseUrl: 'https://ana:k-3@api.example/v1',
    });
    expect(filled[0].databases?.[0]).toEqual({ id: 'd1', alias: 'db', password: 'segredo' });
    expect(filled[1]).toBe(workspaces[1]);
    // What was given stays as it was.
    expect(workspaces[0].apis?.[0]).toEqual(blankApi);
  });

  it('keeps what the user put in a slot meanwhile, and gives the same list when nothing is left to fill', () => {
    const typed = { ...blankApi, auth: { ...blankApi.auth, token: 'nova' }, baseUrl: 'https://outra.example' };
    const edited = withCardSecrets([{ ...workspaces[0], apis: [typed] } as unknown as Workspace, workspaces[1]], changes);
    expect(edited[0].apis?.[0].auth.token).toBe('nova');
    expect(edited[0].apis?.[0].auth.password).toBe('pw');
    expect(edited[0].apis?.[0].baseUrl).toBe('https://outra.example');
    expect(withCardSecrets(workspaces, [{ ...changes[0], card: 'removido' }])).toBe(workspaces);
    expect(withCardSecrets(workspaces, [])).toBe(workspaces);
  });
});

describe('header secrets by row', () => {
  const row = (id: string, key: string, value: string) => ({ id, key, value, enabled: true });
  const card = (headers: unknown[], requests: unknown[] = []) =>
    ({ id: 'a1', name: 'Pedidos', baseUrl: '', auth: { kind: 'none', token: '', user: '', password: '', header: '' }, headers, requests }) as unknown as ApiCard;
  const inWorkspace = (api: ApiCard) => [{ id: 'w1', name: 'W', cwd: '', instructions: '', nodes: [], edges: [], apis: [api] }] as unknown as Workspace[];
  const headersOf = (workspaces: Workspace[]) => workspaces[0].apis?.[0].headers;

  // The rows as another page left them after the secrets were read: the row
  // above removed, the others moved, one added where the first was.
  const moved = card([row('h9', 'X-Token', ''), row('h3', 'X-Api-Key', ''), row('h2', 'Authorization', '')]);

  it('puts each secret the back end read in its own row wherever the row moved, and none once its row is gone', () => {
    const set = [
      { pointer: '/headers/@h1/value', value: 'debug-token', blank: '' },
      { pointer: '/headers/@h2/value', value: 'Bearer A', blank: '' },
      { pointer: '/headers/@h3/value', value: 'K', blank: '' },
    ];
    const filled = withCardSecrets(inWorkspace(moved), [{ workspace: 'w1', list: 'apis', card: 'a1', set }]);
    expect(headersOf(filled)).toEqual([row('h9', 'X-Token', ''), row('h3', 'X-Api-Key', 'K'), row('h2', 'Authorization', 'Bearer A')]);
  });

  it('names a header row without an id by the one a read gives it', () => {
    const older = card([{ key: 'Accept', value: 'text/plain' }, { key: 'Authorization', value: 'Bearer A' }]);
    expect(cardSecretSlots('apis', older).map(({ pointer }) => pointer)).toEqual(['/headers/@header-1/value']);
  });

  it("names a restored card's header secrets by row, its saved requests' too", () => {
    const old = card(
      [row('h1', 'X-Token', 'T'), row('h2', 'Authorization', 'Bearer A'), row('h3', 'X-Api-Key', 'K')],
      [{ id: 'r1', path: '/p', headers: [row('c1', 'Cookie', 'sid=s')] }],
    );
    const slots = cardSecretSlots('apis', old);
    expect(slots.map(({ pointer }) => pointer)).toEqual([
      '/headers/@h1/value',
      '/headers/@h2/value',
      '/headers/@h3/value',
      '/requests/@r1/headers/@c1/value',
    ]);
    const filled = withCardSecrets(inWorkspace(moved), [{ workspace: 'w1', list: 'apis', card: 'a1', set: slots }]);
    expect(headersOf(filled)).toEqual([row('h9', 'X-Token', ''), row('h3', 'X-Api-Key', 'K'), row('h2', 'Authorization', 'Bearer A')]);
  });
});
