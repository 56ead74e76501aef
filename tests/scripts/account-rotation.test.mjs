// A coordinated session on two accounts of its tool, through the real
// program (`kestrova --serve`) and the real CLI: when the model API refuses
// account A for its usage limit, the session goes on in account B with the
// same conversation, by itself on automatic rotation, or once the page
// chooses B for a fixed account.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { test } from 'node:test';
import { SCRIPTS_DIR } from './fixtures/adapter-driver.mjs';
import { startAnthropicStandin } from './fixtures/anthropic-standin.mjs';
import { KESTROVA_BIN, openPage, processesOfHome } from './fixtures/kestrova-page.mjs';
import { startResponsesStandin } from './fixtures/responses-standin.mjs';
import { claudeEnv, codexConfigWrite, codexEnv, throwawayHome } from './fixtures/tool-env.mjs';

const ID = 'ana';
const NO_PROGRAM = !KESTROVA_BIN && 'defina KESTROVA_BIN com o caminho do executável kestrova';

// Each account is logged in its own folder, and the stand-in tells them
// apart by the credential each sends.
const TOOLS = [
  {
    tool: 'claude',
    startApi: startAnthropicStandin,
    envFor: claudeEnv,
    // A claude.ai login. The API's refusal of a subscription's window is
    // told by these headers; Claude Code words it itself ("You've hit your
    // 5-hour limit · resets …").
    login: (dir, account) =>
      writeFileSync(join(dir, '.credentials.json'), JSON.stringify({
        claudeAiOauth: {
          accessToken: `sk-ant-oat01-${account}`,
          refreshToken: `sk-ant-ort01-${account}`,
          expiresAt: Date.now() + 86_400_000,
          scopes: ['user:inference', 'user:profile'],
          subscriptionType: 'max',
        },
      })),
    credential: (account) => `Bearer sk-ant-oat01-${account}`,
    limit: () => ({
      status: 429,
      type: 'rate_limit_error',
      message: 'Error',
      headers: {
        'anthropic-ratelimit-unified-status': 'rejected',
        'anthropic-ratelimit-unified-reset': String(Math.floor(Date.now() / 1000) + 3600),
        'anthropic-ratelimit-unified-representative-claim': 'five_hour',
      },
    }),
  },
  {
    tool: 'codex',
    startApi: startResponsesStandin,
    // Codex reports this refusal as "You’ve hit your usage limit. Try again later.".
    envFor: codexEnv,
    // An API-key login, as `codex login --with-api-key` writes it.
    login: (dir, account, url) => {
      codexConfigWrite(dir, url, { login: true });
      writeFileSync(join(dir, 'auth.json'), JSON.stringify({ auth_mode: 'apikey', OPENAI_API_KEY: `chave-${account.toLowerCase()}` }));
    },
    credential: (account) => `Bearer chave-${account.toLowerCase()}`,
    limit: () => ({ status: 429, type: 'usage_limit_reached' }),
  },
];

// The pinned CLIs come first on PATH, where the program looks them up.
const withPinnedTools = (env) => ({ ...env, PATH: `${join(SCRIPTS_DIR, 'node_modules', '.bin')}${delimiter}${env.PATH}` });

// The program with the instance configured by `accountsOf(folders)` and its
// session open on A, after a first turn there that the later ones recall.
async function sessionOnTwoAccounts(t, setup, accountsOf) {
  const home = throwawayHome(t);
  const api = await setup.startApi([{ text: 'Anotado.' }, { error: setup.limit() }, { text: 'Era abacaxi.' }]);
  home.defer(() => api.close());
  const folders = {};
  for (const account of ['A', 'B']) {
    folders[account] = join(home.home, `conta-${account.toLowerCase()}`);
    mkdirSync(folders[account], { mode: 0o700 });
    setup.login(folders[account], account, api.url);
  }
  // The usage poller asks the stand-in, which has no usage to give: the
  // test's logins never leave this machine.
  const env = { ...setup.envFor(home, api.url), KESTROVA_ACCOUNT_USAGE_URL: new URL(api.url).origin };
  const page = await openPage(withPinnedTools(env));
  home.defer(() => page.stop());
  const agent = { id: ID, workspaceId: 'w1', name: 'Ana', tool: setup.tool, cwd: home.work, role: 'Desenvolvedor' };
  const graph = { agents: [{ ...agent, ...accountsOf(folders) }], links: [] };
  assert.equal(await page.call('agent_configure', { graph }), null);
  await page.call('agent_start', { id: ID });
  await page.waitFor('state', (p) => p.state === 'idle');
  await page.call('agent_send', { id: ID, text: 'Lembre da palavra abacaxi' });
  assert.equal((await page.waitFor('result')).payload.text, 'Anotado.');
  return { home, api, page, folders };
}

const both = (folders) => [{ name: 'A', dir: folders.A }, { name: 'B', dir: folders.B }];

// The task asked again on B, whose request holds the turns held on A.
async function answeredOnB(setup, { api, page }, from) {
  const result = await page.waitFor('result', () => true, from);
  assert.equal(result.payload.error, false, JSON.stringify(result.payload));
  assert.equal(result.payload.text, 'Era abacaxi.');
  assert.deepEqual(api.authorizations, ['A', 'A', 'B'].map(setup.credential));
  assert.match(JSON.stringify(api.turns[2]), /Lembre da palavra abacaxi/);
  assert.match(JSON.stringify(api.turns[2]), /Anotado\./);
  assert.equal(page.events.slice(from).filter((e) => e.kind === 'result').length, 1, 'the refused turn has no result');
}

async function noProcessLeft(home, page) {
  assert.equal(await page.stop(), 0);
  assert.deepEqual(processesOfHome(home.home), []);
}

for (const setup of TOOLS) {
  test(`${setup.tool}: on automatic rotation a usage limit moves the session to the other account`, { skip: NO_PROGRAM }, async (t) => {
    const session = await sessionOnTwoAccounts(t, setup, (folders) => ({
      account: '',
      accountPool: both(folders),
      accountChoices: both(folders),
    }));
    const { page, folders } = session;
    const from = page.events.length;
    await page.call('agent_send', { id: ID, text: 'Qual era a palavra?' });
    // (The new session's own notice names only the account it opened on.)
    const notice = await page.waitFor('diagnostic', (p) => String(p.text).includes(' na conta A'), from);
    assert.equal(notice.payload.text,
      'Rodízio de contas: limite atingido na conta A (uso 100%); continuando na conta B com a mesma conversa.');
    assert.deepEqual((await page.waitFor('account_switched', () => true, from)).payload, { account: folders.B, name: 'B' });
    await answeredOnB(setup, session, from);
    await noProcessLeft(session.home, page);
  });

  test(`${setup.tool}: a fixed account waits for the page's choice and goes on in it`, { skip: NO_PROGRAM }, async (t) => {
    const session = await sessionOnTwoAccounts(t, setup, (folders) => ({
      account: folders.A,
      accountPool: [],
      accountChoices: both(folders),
    }));
    const { page, folders } = session;
    const from = page.events.length;
    await page.call('agent_send', { id: ID, text: 'Qual era a palavra?' });
    const choice = await page.waitFor('account_choice', () => true, from);
    assert.deepEqual(choice.payload,
      { account: folders.A, reason: 'Limite atingido', chatId: null, choices: [{ dir: folders.B, name: 'B' }] });
    assert.deepEqual((await page.call('agent_snapshot')).states, { [ID]: 'idle' });

    assert.equal(await page.call('agent_switch_account', { id: ID, account: folders.B }), true);
    const notice = await page.waitFor('diagnostic', (p) => String(p.text).startsWith('Conta trocada:'), from);
    assert.equal(notice.payload.text,
      'Conta trocada: A (uso 100%) → B, com a mesma conversa; a tarefa em espera continua.');
    await answeredOnB(setup, session, from);
    await noProcessLeft(session.home, page);
  });
}
