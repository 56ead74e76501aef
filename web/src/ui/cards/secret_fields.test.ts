// @vitest-environment happy-dom
import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiCard, DatabaseCard, Workspace } from '../../core/model/types';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { ApiPanel } = await import('./api/ApiPanel');
const { DatabasePanel } = await import('./databases/DatabasePanel');
const { PageProvider } = await import('../app_context');
const { createAppStore } = await import('../../core/state/app_store');
const { testPage } = await import('../../core/testing/test_page');
const { platformSet } = await import('../../core/platform');
const { flushHeldEdits } = await import('../../core/model/pending_edits');
const { cardSecretStatus, readingSet, unreadSet, unstoredSet } = await import('../../core/model/card_secret_status');
const { secretsAnswerTake, secretsFileSet } = await import('../../core/model/secrets_file');
const { cardSecretsHeard } = await import('../../core/actions/card_secrets_fetch');

platformSet('linux');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const base = { position: { x: 0, y: 0 }, links: [] };
const apiCard: ApiCard = {
  ...base,
  id: 'a1',
  name: 'Pedidos',
  baseUrl: 'https://api.example',
  description: '',
  headers: [{ id: 'h1', key: 'X-Api-Key', value: '', enabled: true }],
  auth: { kind: 'bearer', token: '', user: '', password: '', header: '' },
  write: false,
  production: false,
  requests: [],
} as ApiCard;
const databaseCard = { ...base, id: 'd1', engine: 'postgres', alias: 'local', host: 'localhost', port: 5432, database: 'app', user: 'ana', password: '', write: false, production: false, description: '' } as DatabaseCard;
const ref = { workspace: 'w1', list: 'apis', card: 'a1' };

describe('the secret fields of the API and database panels', () => {
  const view = useTestRoot();
  let store: ReturnType<typeof createAppStore>;
  let changes = 0;

  beforeEach(() => {
    bridge.fake.reset();
    unstoredSet(undefined);
    unreadSet([], '');
    readingSet(false);
    secretsAnswerTake({});
  });

  async function show(kind: 'apis' | 'databases') {
    const workspace = { id: 'w1', name: 'w1', cwd: '', instructions: '', nodes: [], edges: [], apis: [apiCard], databases: [databaseCard] } as Workspace;
    store = createAppStore({ version: 1, global: '', workspaces: [workspace] });
    changes = 0;
    store.subscribe((state, previous) => {
      if (state.workspaces !== previous.workspaces) changes += 1;
    });
    await draw(kind);
    store.subscribe(() => void draw(kind));
  }
  async function draw(kind: 'apis' | 'databases') {
    const workspace = store.getState().workspaces[0];
    const panel =
      kind === 'apis'
        ? createElement(ApiPanel, { workspace, card: workspace.apis![0] })
        : createElement(DatabasePanel, { workspace, card: workspace.databases![0] });
    await act(async () => view.root.render(createElement(PageProvider, { page: testPage(store) }, panel)));
  }
  const password = () => view.host.querySelector<HTMLInputElement>('input[type="password"]')!;
  const field = (label: string) => view.host.querySelector<HTMLInputElement>(`[aria-label="${label}"]`)!;
  const type = (element: HTMLInputElement, value: string) =>
    act(async () => {
      Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), 'value')!.set!.call(element, value);
      element.dispatchEvent(new Event('input', { bubbles: true }));
    });
  const leave = (element: HTMLElement) => act(async () => void element.dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
  const stored = () => store.getState().workspaces[0];
  const text = () => view.host.textContent ?? '';

  it.each([
    { name: 'a token, once its field is left', kind: 'apis' as const, input: password, end: leave },
    { name: 'a header value, once its field is left', kind: 'apis' as const, input: () => field('Valor do header 1'), end: leave },
    { name: 'a token, as the page goes mid-edit', kind: 'apis' as const, input: password, end: async () => act(async () => flushHeldEdits()) },
    { name: 'a database password, as the page goes mid-edit', kind: 'databases' as const, input: password, end: async () => act(async () => flushHeldEdits()) },
    {
      name: 'a token, as its panel closes mid-edit',
      kind: 'apis' as const,
      input: password,
      end: async () => act(async () => view.root.render(null)),
    },
  ])('$name reaches the card in one change, never key by key', async ({ kind, input, end }) => {
    await show(kind);
    for (const typed of ['s', 'se', 'seg', 'segr', 'segredo']) await type(input(), typed);
    expect(changes).toBe(0);
    await end(input());
    expect(changes).toBe(1);
    const card = kind === 'apis' ? stored().apis![0] : stored().databases![0];
    expect(JSON.stringify(card)).toContain('"segredo"');
  });

  it('names where the secret goes only once that is known', async () => {
    await act(async () => secretsAnswerTake({ secretsPlace: null }));
    await show('apis');
    expect(text()).toContain('Ele fica guardado fora dos arquivos do workspace.');
    expect(text()).not.toContain('chaveiro');
    await act(async () => secretsAnswerTake({ secretsPlace: 'file' }));
    expect(text()).toContain(
      'Sem o chaveiro do sistema, ele fica num arquivo que só o seu usuário pode ler, e vai para o chaveiro do sistema quando ele voltar.',
    );
    await act(async () => secretsAnswerTake({}));
    expect(text()).toContain('Ele fica guardado no chaveiro do sistema, fora dos arquivos do workspace.');
  });

  it('says where the secret is, and asks the keyring again from the card', async () => {
    await show('apis');
    expect(text()).toContain('Ele fica guardado no chaveiro do sistema, fora dos arquivos do workspace.');

    await act(async () => secretsFileSet('/casa/.local/share/Kestrova/secrets.json', [ref]));
    expect(text()).toContain('Sem o chaveiro do sistema, ele fica em /casa/.local/share/Kestrova/secrets.json');

    await act(async () => unstoredSet({ cards: [ref], reason: 'o chaveiro do sistema continua bloqueado' }));
    expect(text()).toContain('Ele ainda não está no chaveiro do sistema: até ele aceitá-lo, fica só nesta janela.');
    expect(text()).toContain(
      'As senhas e os tokens deste card ainda não foram guardados no chaveiro do sistema: o chaveiro do sistema continua bloqueado.',
    );
    bridge.fake.answer = async (call) => (call.cmd === 'workspaces_secrets_retry' ? { cards: [] } : null);
    const retry = [...view.host.querySelectorAll('button')].find((button) => button.textContent === 'Tentar de novo')!;
    await act(async () => retry.click());
    await vi.waitFor(() => expect(cardSecretStatus().unstored.size).toBe(0));
    expect(bridge.fake.commands()).toContain('workspaces_secrets_retry');
    expect(text()).not.toContain('Tentar de novo');
  });

  // A card not read says what is true of it now: that a read waits on the
  // keyring (asking nothing more meanwhile), that the keyring did not give
  // its secrets, or that no keyring can be reached; never where its blank
  // secret is kept while that is not known.
  it.each([
    {
      name: 'a read waits on the keyring',
      reading: true,
      place: null,
      notice: 'Aguardando o chaveiro do sistema: as senhas e os tokens deste card aparecem aqui assim que ele responder.',
      help: 'Ele aparece aqui quando o chaveiro do sistema responder.',
      retry: false,
    },
    {
      name: 'the back end waits for the answer of a keyring that did not answer the read',
      reading: false,
      place: null,
      awaited: true,
      notice: 'Aguardando o chaveiro do sistema: as senhas e os tokens deste card aparecem aqui assim que ele responder.',
      help: 'Ele aparece aqui quando o chaveiro do sistema responder.',
      retry: false,
    },
    {
      name: 'the keyring did not answer the read',
      reading: false,
      place: null,
      notice: 'As senhas e os tokens deste card não foram lidos do chaveiro do sistema, onde continuam guardados.',
      help: 'Ele aparece aqui quando o chaveiro do sistema responder.',
      retry: true,
    },
    {
      name: 'no keyring runs',
      reading: false,
      place: 'file' as const,
      notice:
        'As senhas e os tokens deste card podem estar no chaveiro do sistema, que não pode ser acessado agora: eles aparecem aqui quando ele puder ser acessado.',
      help: 'Sem o chaveiro do sistema, ele fica num arquivo que só o seu usuário pode ler, e vai para o chaveiro do sistema quando ele voltar.',
      retry: true,
    },
  ])('a card not read says so as it stands when $name', async ({ reading, place, awaited, notice, help, retry }) => {
    await act(async () => secretsAnswerTake({ secretsPlace: place, keyringAwaited: awaited }));
    await show('apis');
    await act(async () => {
      unreadSet([ref], '');
      readingSet(reading);
    });
    expect(view.host.querySelector('.card-secrets-notice p')?.textContent).toBe(notice);
    expect(text()).toContain(help);
    expect(text()).not.toContain('fora dos arquivos do workspace');
    expect(text().includes('Tentar de novo')).toBe(retry);
  });

  // "Tentar de novo" on a card not read asks the keyring once (even within
  // the minute it is otherwise not waited on), then reads every card not read:
  // one holding no secret is read too, and no mark stays.
  it('reads the cards not read once the keyring answers again, and their marks go', async () => {
    await show('apis');
    const other = { workspace: 'w1', list: 'databases', card: 'd1' };
    await act(async () => unreadSet([ref, other], 'o chaveiro do sistema deixou de responder há pouco'));
    expect(text()).toContain('As senhas e os tokens deste card não foram lidos do chaveiro do sistema, onde continuam guardados.');
    bridge.fake.answer = async (call) =>
      call.cmd === 'workspaces_secrets_retry'
        ? { cards: [] }
        : { cards: [{ ...ref, set: [{ pointer: '/auth/token', value: 'tok-1', blank: '' }] }], unread: [] };
    const retry = [...view.host.querySelectorAll('button')].find((button) => button.textContent === 'Tentar de novo')!;
    await act(async () => retry.click());
    await vi.waitFor(() => expect(cardSecretStatus().unread.size).toBe(0));
    expect(bridge.fake.commands()).toEqual(['workspaces_secrets_retry', 'workspaces_secrets']);
    expect(stored().apis![0].auth.token).toBe('tok-1');
    expect(text()).not.toContain('Tentar de novo');
  });

  // A value typed into a card not read joined, in the keyring, the fields it
  // kept: the card reads them then, and is no longer marked.
  it('reads a card not read once the keyring holds its secrets whole', async () => {
    await show('apis');
    await act(async () => unreadSet([ref], 'o chaveiro do sistema não respondeu'));
    bridge.fake.answer = async () => ({
      cards: [{ ...ref, set: [{ pointer: '/auth/password', value: 'pw-1', blank: '' }] }],
      unread: [],
    });
    await act(async () => {
      cardSecretsHeard(store, { cards: [], read: [ref] });
      await vi.waitFor(() => expect(cardSecretStatus().unread.size).toBe(0));
    });
    expect(bridge.fake.commands()).toEqual(['workspaces_secrets']);
    expect(stored().apis![0].auth.password).toBe('pw-1');
  });
});
