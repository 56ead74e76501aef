// Every tool of every tool server, called as an agent's tool host calls it,
// with a required argument missing, an argument of the wrong kind and an
// argument too large for the program: each is refused at once, before
// anything runs, with a Portuguese sentence that names the argument. No
// program runs behind the servers: a call that got past the checks would
// fail to reach it instead.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { SCRIPTS_DIR } from './fixtures/adapter-driver.mjs';

const sdk = (path) => import(pathToFileURL(join(SCRIPTS_DIR, 'node_modules/@modelcontextprotocol/sdk/dist/esm', path)).href);
const { Client } = await sdk('client/index.js');
const { StdioClientTransport } = await sdk('client/stdio.js');

// A port nothing listens on: reaching the program would fail loudly.
const NOWHERE = '127.0.0.1:9';
const SERVERS = [
  ...['api', 'log', 'docker', 'board', 'code'].map((kind) => ({
    name: `card-mcp ${kind}`,
    args: ['card-mcp.mjs', '--control', NOWHERE, '--agent', 'a1', '--card', 'c1', '--kind', kind],
    limit: 1_048_576,
  })),
  { name: 'consult-mcp', args: ['consult-mcp.mjs', '--control', NOWHERE, '--tool', 'consultar_banco'], limit: 1_048_576 },
  { name: 'workspace-mcp', args: ['workspace-mcp.mjs', '--control', NOWHERE, '--workspace', 'w1'], limit: 262_144 },
  { name: 'browser-mcp', args: ['browser-mcp.mjs', '--control', NOWHERE, '--card', 'b1'], limit: 1_048_576 },
];

async function connect(t, server) {
  const home = mkdtempSync(join(tmpdir(), 'kestrova-tool-args-'));
  const client = new Client({ name: 'kestrova-test', version: '1.0.0' });
  await client.connect(
    new StdioClientTransport({
      command: 'node',
      args: [join(SCRIPTS_DIR, server.args[0]), ...server.args.slice(1)],
      env: { PATH: process.env.PATH, HOME: home, XDG_DATA_HOME: home, XDG_RUNTIME_DIR: home },
      stderr: 'inherit',
    }),
  );
  t.after(async () => {
    await client.close();
    rmSync(home, { recursive: true, force: true });
  });
  return client;
}

// A value the schema takes.
function validFor(schema) {
  if (schema.type === 'number' || schema.type === 'integer') return 1;
  if (schema.format === 'pasta' || schema.format === 'caminho') return tmpdir();
  if (schema.format) return 'http://127.0.0.1/';
  return 'x';
}

// A value of another kind than the schema's.
const WRONG = { string: 7, number: 'sete', integer: 1.5, boolean: 'sim', object: 'x', array: 'x' };
const wrongFor = (schema) => WRONG[schema.type] ?? (schema.type === undefined ? undefined : null);

// The cases of one tool: each required argument missing, its first typed
// argument of the wrong kind, each bounded number out of range or null, its
// first text argument too large.
function casesOf(tool, limit) {
  const properties = tool.inputSchema.properties ?? {};
  const required = tool.inputSchema.required ?? [];
  const filled = Object.fromEntries(required.map((key) => [key, validFor(properties[key])]));
  const cases = required.map((key) => {
    const args = { ...filled };
    delete args[key];
    return { what: `${tool.name} sem ${key}`, args, names: key, says: /obrigatório/ };
  });
  const typed = Object.entries(properties).find(([, schema]) => wrongFor(schema) !== undefined);
  if (typed)
    cases.push({
      what: `${tool.name} com ${typed[0]} de outro tipo`,
      args: { ...filled, [typed[0]]: wrongFor(typed[1]) },
      names: typed[0],
      says: /deve ser/,
    });
  // Every bounded number just outside its range, and null for it.
  for (const [key, schema] of Object.entries(properties).filter(([, schema]) => schema.minimum !== undefined || schema.maximum !== undefined)) {
    const outside = schema.minimum !== undefined ? schema.minimum - 1 : schema.maximum + 1;
    const range = schema.minimum !== undefined && schema.maximum !== undefined ? `de ${schema.minimum} a ${schema.maximum}` : '';
    cases.push({ what: `${tool.name} com ${key} = ${outside}`, args: { ...filled, [key]: outside }, names: key, says: new RegExp(`deve ser ${range}.*não ${outside}\\.$`) });
    cases.push({ what: `${tool.name} com ${key} null`, args: { ...filled, [key]: null }, names: key, says: /veio vazio \(null\): envie um número/ });
  }
  const text = Object.entries(properties).find(([, schema]) => schema.type === 'string' && !schema.enum && !schema.format);
  const size = limit || (text?.[1].maxLength ?? 0) + 1;
  if (text && size > 1)
    cases.push({
      what: `${tool.name} com ${text[0]} grande demais`,
      args: { ...filled, [text[0]]: 'é'.repeat(size) },
      names: text[0],
      says: /grande demais|longo demais/,
    });
  return cases;
}

for (const server of SERVERS) {
  test(`${server.name}: bad calls are refused in Portuguese, naming the argument`, async (t) => {
    const client = await connect(t, server);
    const { tools } = await client.listTools();
    assert.ok(tools.length > 0);
    for (const tool of tools) {
      for (const c of casesOf(tool, server.limit)) {
        const result = await client.callTool({ name: tool.name, arguments: c.args });
        const text = result.content[0].text;
        assert.equal(result.isError, true, `${c.what}: ${text}`);
        assert.match(text, c.says, c.what);
        assert.ok(text.includes(`"${c.names}"`), `${c.what}: ${text}`);
        assert.doesNotMatch(text, /undefined|\u001b|Kestrova não respondeu/, c.what);
      }
    }
  });
}

// Every argument counts toward a server's bound, one it does not declare or
// hand on too. A call far over it is refused as soon as its line is read,
// however large: past the stdio reader's own 10 MiB the server goes on too.
for (const server of SERVERS) {
  test(`${server.name}: a call over ${server.limit} bytes is refused at once, whatever its arguments are named`, async (t) => {
    const client = await connect(t, server);
    const { tools } = await client.listTools();
    const sizes = [server.limit, 5_000_000, 12_000_000];
    for (const [index, tool] of tools.entries()) {
      const properties = tool.inputSchema.properties ?? {};
      const filled = Object.fromEntries((tool.inputSchema.required ?? []).map((key) => [key, validFor(properties[key])]));
      // The far larger calls are the same line for every tool: the first one stands for all.
      for (const size of index === 0 ? sizes : sizes.slice(0, 1)) {
        const result = await client.callTool({ name: tool.name, arguments: { ...filled, anexo: 'x'.repeat(size) } });
        const text = result.content[0].text;
        assert.equal(result.isError, true, `${tool.name} ${size}: ${text}`);
        assert.ok(
          text.startsWith(`O argumento "anexo" é grande demais (${(size + 2).toLocaleString('pt-BR')} bytes): cada chamada ao Kestrova leva no máximo`),
          `${tool.name} ${size}: ${text}`,
        );
      }
    }
    // Still serving.
    assert.deepEqual((await client.listTools()).tools, tools);
  });
}

// Each row: a server, a tool, its arguments and the refusal, word for word.
const REFUSED = [
  ['browser-mcp', 'browser_wait_for', {}, 'Falta o argumento "text" de browser_wait_for: diga o texto que deve aparecer, ou dê só "seconds" para esperar esse tempo.'],
  ...[{ text: '' }, { text: '  \t\n' }, { text: '', seconds: 2 }, { text: ' ', seconds: 0 }].map((args) => [
    'browser-mcp',
    'browser_wait_for',
    args,
    'O argumento "text" de browser_wait_for não pode ficar em branco.',
  ]),
  ...[
    [-1, 'de 1 a 3, não -1'],
    [0, 'de 1 a 3, não 0'],
    [4, 'de 1 a 3, não 4'],
    [2.5, 'um número inteiro (de 1 a 3), não 2.5'],
    [1e12, 'de 1 a 3, não 1000000000000'],
  ].map(([rounds, says]) => [
    'workspace-mcp',
    'ligar_instancias',
    { origem: 'a', destino: 'b', modo: 'review', max_rodadas: rounds },
    `O argumento "max_rodadas" de ligar_instancias deve ser ${says}.`,
  ]),
  ...[
    [-1, 'de 1 a 65535, não -1'],
    [0, 'de 1 a 65535, não 0'],
    [65536, 'de 1 a 65535, não 65536'],
    [2.5, 'um número inteiro (de 1 a 65535), não 2.5'],
    [1e12, 'de 1 a 65535, não 1000000000000'],
  ].map(([port, says]) => ['workspace-mcp', 'criar_banco', { alias: 'loja', porta: port }, `O argumento "porta" de criar_banco deve ser ${says}.`]),
];

// The same calls with values the program takes go on to it.
const PASSED = [
  ['browser-mcp', 'browser_wait_for', { seconds: 0 }],
  ['browser-mcp', 'browser_wait_for', { text: 'Pronto', seconds: 2 }],
  ['workspace-mcp', 'ligar_instancias', { origem: 'a', destino: 'b', modo: 'review', max_rodadas: 1 }],
  ['workspace-mcp', 'ligar_instancias', { origem: 'a', destino: 'b', modo: 'review', max_rodadas: 3 }],
  ['workspace-mcp', 'criar_banco', { alias: 'loja', porta: 1 }],
  ['workspace-mcp', 'criar_banco', { alias: 'loja', porta: 65535 }],
];

test('tool servers refuse a blank text to wait for and numbers the program does not take, saying what it takes', async (t) => {
  const clients = {};
  const client = async (name) => (clients[name] ??= await connect(t, SERVERS.find((server) => server.name === name)));
  for (const [server, tool, args, refusal] of REFUSED) {
    const result = await (await client(server)).callTool({ name: tool, arguments: args });
    assert.equal(result.isError, true, `${tool} ${JSON.stringify(args)}`);
    assert.equal(result.content[0].text, refusal, `${tool} ${JSON.stringify(args)}`);
  }
  for (const [server, tool, args] of PASSED) {
    const result = await (await client(server)).callTool({ name: tool, arguments: args });
    assert.match(result.content[0].text, /O Kestrova não respondeu/, `${tool} ${JSON.stringify(args)}`);
  }
});

test('workspace-mcp: a required text is never blank', async (t) => {
  const client = await connect(t, SERVERS.find((server) => server.name === 'workspace-mcp'));
  const { tools } = await client.listTools();
  for (const tool of tools) {
    const properties = tool.inputSchema.properties ?? {};
    const required = tool.inputSchema.required ?? [];
    const filled = Object.fromEntries(required.map((key) => [key, validFor(properties[key])]));
    for (const key of required.filter((name) => properties[name].type === 'string')) {
      for (const blank of ['', '   ', '\t\n']) {
        const result = await client.callTool({ name: tool.name, arguments: { ...filled, [key]: blank } });
        const text = result.content[0].text;
        assert.equal(result.isError, true, `${tool.name} ${key}=${JSON.stringify(blank)}: ${text}`);
        assert.ok(text.includes(`"${key}"`), `${tool.name}: ${text}`);
        assert.doesNotMatch(text, /Kestrova não respondeu/, `${tool.name} ${key}=${JSON.stringify(blank)}`);
      }
    }
  }
});

test('workspace-mcp: folders must exist and browser pages must be http(s)', async (t) => {
  const client = await connect(t, SERVERS.find((server) => server.name === 'workspace-mcp'));
  const cases = [
    ['criar_workspace', { nome: 'Loja', pasta: '/nao/existe' }, 'pasta', /pasta que existe/],
    ['criar_workspace', { nome: 'Loja', pasta: 'relativa' }, 'pasta', /caminho absoluto/],
    ['criar_arquivos', { caminho: '/nao/existe.pdf' }, 'caminho', /que existe/],
    ['criar_navegador', { url: 'javascript:alert(1)' }, 'url', /http:\/\/ ou https:\/\//],
    ['criar_navegador', { url: 'file:///etc/passwd' }, 'url', /http:\/\/ ou https:\/\//],
  ];
  for (const [tool, args, name, says] of cases) {
    const result = await client.callTool({ name: tool, arguments: args });
    assert.equal(result.isError, true, tool);
    assert.match(result.content[0].text, says, `${tool}: ${result.content[0].text}`);
    assert.ok(result.content[0].text.includes(`"${name}"`), result.content[0].text);
  }
  // A page with a host and port, or a folder that exists, goes on to the program.
  for (const [tool, args] of [['criar_navegador', { url: 'localhost:3000' }], ['criar_workspace', { nome: 'L', pasta: tmpdir() }]]) {
    const result = await client.callTool({ name: tool, arguments: args });
    assert.match(result.content[0].text, /O Kestrova não respondeu/, tool);
  }
});
