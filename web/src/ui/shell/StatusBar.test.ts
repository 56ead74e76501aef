import { act, createElement } from 'react';
import { describe, expect, it, vi } from 'vitest';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => ({
  ...bridge,
  connectionState: () => 'connected',
  onConnectionChange: () => () => {},
}));

import { readingSet, unreadSet, unstoredSet } from '../../core/model/card_secret_status';
import { keyringAnswered, secretsAnswerTake, secretsFileSet } from '../../core/model/secrets_file';
import { vaultName } from '../../core/platform';
import { createAppStore } from '../../core/state/app_store';
import { testPage } from '../../core/testing/test_page';
import { PageProvider } from '../app_context';
import { useTestRoot } from '../testing/test_root';
import { StatusBar } from './StatusBar';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('the status bar', () => {
  const view = useTestRoot();

  it('says where secrets are kept while the system keyring cannot keep them, for as long as that lasts', async () => {
    const store = createAppStore({ version: 1, global: '', workspaces: [{ id: 'w1', name: 'Loja', cwd: '', instructions: '', nodes: [], edges: [] }] });
    await act(async () => view.root.render(createElement(PageProvider, { page: testPage(store) }, createElement(StatusBar))));
    const notice = () => view.host.querySelector('.status-secrets');
    expect(notice()).toBeNull();

    await act(async () => secretsFileSet('/casa/.local/share/Kestrova/secrets.json'));
    expect(notice()?.textContent).toBe(
      `Sem o ${vaultName().short}: senhas e tokens ficam em /casa/.local/share/Kestrova/secrets.json, que só o seu usuário pode ler.`,
    );
    await act(async () => secretsFileSet(null));
    expect(notice()).toBeNull();
  });

  it("follows the vault's word between saves: the file shows as it comes and goes", async () => {
    const store = createAppStore({ version: 1, global: '', workspaces: [{ id: 'w1', name: 'Loja', cwd: '', instructions: '', nodes: [], edges: [] }] });
    await act(async () => view.root.render(createElement(PageProvider, { page: testPage(store) }, createElement(StatusBar))));
    const notice = () => view.host.querySelector('.status-secrets');
    expect(notice()).toBeNull();

    await act(async () => bridge.fake.emit('kestrova-secrets', { file: '/casa/.local/share/Kestrova/secrets.json' }));
    expect(notice()?.textContent).toContain('/casa/.local/share/Kestrova/secrets.json');
    await act(async () => bridge.fake.emit('kestrova-secrets', { file: null }));
    expect(notice()).toBeNull();
  });

  it('says how many cards have secrets the keyring has not taken or given, and which way', async () => {
    const store = createAppStore({ version: 1, global: '', workspaces: [{ id: 'w1', name: 'Loja', cwd: '', instructions: '', nodes: [], edges: [] }] });
    await act(async () => view.root.render(createElement(PageProvider, { page: testPage(store) }, createElement(StatusBar))));
    const notices = () => [...view.host.querySelectorAll('.status-secrets')].map((notice) => notice.textContent);
    expect(notices()).toEqual([]);

    await act(async () =>
      unstoredSet({ cards: [{ workspace: 'w1', list: 'apis', card: 'a1' }, { workspace: 'w1', list: 'databases', card: 'd1' }], reason: 'bloqueado' }),
    );
    await act(async () => unreadSet([{ workspace: 'w1', list: 'apis', card: 'a2' }], 'bloqueado'));
    expect(notices()).toEqual([
      `Senhas e tokens de 2 cards ainda não guardados no ${vaultName().short}: ficam só nesta janela até ele aceitá-los.`,
      `Senhas e tokens de 1 card não lidos do ${vaultName().short}, onde continuam guardados.`,
    ]);
    await act(async () => unstoredSet({ cards: [] }));
    await act(async () => unreadSet([], ''));
    expect(notices()).toEqual([]);
  });

  it('says of the cards not read what is true now: a read or the back end waits, or no keyring can be reached', async () => {
    const store = createAppStore({ version: 1, global: '', workspaces: [{ id: 'w1', name: 'Loja', cwd: '', instructions: '', nodes: [], edges: [] }] });
    await act(async () => view.root.render(createElement(PageProvider, { page: testPage(store) }, createElement(StatusBar))));
    const notices = () => [...view.host.querySelectorAll('.status-secrets')].map((notice) => notice.textContent);
    const cards = [
      { workspace: 'w1', list: 'apis', card: 'a1' },
      { workspace: 'w1', list: 'apis', card: 'a2' },
    ];
    await act(async () => {
      unreadSet(cards, '');
      readingSet(true);
    });
    expect(notices()).toEqual([`Aguardando o ${vaultName().short} para mostrar as senhas e os tokens de 2 cards.`]);
    // The read gave up, and the back end waits for the keyring's answer: still so, until it comes.
    await act(async () => {
      readingSet(false);
      secretsAnswerTake({ secretsPlace: null, keyringAwaited: true });
    });
    expect(notices()).toEqual([`Aguardando o ${vaultName().short} para mostrar as senhas e os tokens de 2 cards.`]);
    await act(async () => keyringAnswered());
    expect(notices()).toEqual([`Senhas e tokens de 2 cards não lidos do ${vaultName().short}, onde continuam guardados.`]);
    await act(async () => secretsAnswerTake({ secretsPlace: 'file', secretsFile: '/casa/secrets.json' }));
    expect(notices()).toEqual([
      `Sem o ${vaultName().short}: senhas e tokens ficam em /casa/secrets.json, que só o seu usuário pode ler.`,
      `Senhas e tokens de 2 cards podem estar no ${vaultName().short}, que não pode ser acessado agora.`,
    ]);
    await act(async () => {
      unreadSet([], '');
      secretsAnswerTake({});
    });
  });
});
