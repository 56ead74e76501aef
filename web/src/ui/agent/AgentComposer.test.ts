import { act, createElement, createRef } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { DraftStore } from '../../core/composer/composer_draft';
import type { Notices } from '../common/use_notices';
import type { AttachFiles } from './use_attach_target';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { AgentComposer } = await import('./AgentComposer');
const { INITIAL_AGENT_STATUS } = await import('../../core/agent/agent_status');
const { oneWorkspaceStore, storedData } = await import('../../core/testing/one_workspace_store');
const { createDraftStore, withPrompt } = await import('../../core/composer/composer_draft');
const { PageProvider } = await import('../app_context');
const { testPage } = await import('../../core/testing/test_page');
const { deferred } = bridge;

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const notices = { notices: [], notify: vi.fn(), setError: vi.fn(), dismiss: vi.fn() } as unknown as Notices;
// The instance as the store holds it, apart from the composer's own data.
const stored = { name: 'Ana', tool: 'claude', role: 'Livre', instructions: '', cwd: '/w', model: 'opus', effort: 'high' };

const png = () => new File([new Uint8Array([1, 2, 3])], 'tela.png', { type: 'image/png' });
const pdf = (name = 'nota.pdf') => new File([new Uint8Array([4])], name, { type: 'application/pdf' });

async function type(field: HTMLTextAreaElement, text: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(field, text);
    field.setSelectionRange(text.length, text.length);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function press(field: HTMLElement, key: string, modifiers: KeyboardEventInit = {}) {
  await act(async () => {
    field.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...modifiers }));
  });
}

async function typeAndPress(field: HTMLTextAreaElement, text: string, key = 'Enter') {
  await type(field, text);
  await press(field, key);
}

describe('AgentComposer', () => {
  const view = useTestRoot();
  const onCompact = vi.fn(() => Promise.resolve());
  const attachTarget = createRef<AttachFiles>() as { current: AttachFiles | null };
  let draft: DraftStore;
  let store = oneWorkspaceStore();
  const render = (status: Partial<typeof INITIAL_AGENT_STATUS> = {}, tool = 'claude', foreground = 0) =>
    act(() =>
      view.root.render(
        createElement(
          PageProvider,
          { page: testPage(store, localStorage) },
          createElement(AgentComposer, {
            id: 'i1',
            data: { name: 'Ana', tool, role: 'Livre', instructions: '', cwd: '/w' },
            status: { ...INITIAL_AGENT_STATUS, ...status },
            state: 'pronto',
            notices,
            onCompact,
            attachTarget,
            draft,
            foreground,
          }),
        ),
      ),
    );
  const field = () => view.host.querySelector('textarea')!;
  const menuItems = () => [...view.host.querySelectorAll('[role="option"]')].map((item) => item.querySelector('.suggest-label')?.textContent);
  const attach = (...files: File[]) => act(async () => attachTarget.current!(files));
  // The node drops the composer when its session closes.
  const close = () => act(() => view.root.render(null));

  beforeEach(() => {
    bridge.fake.reset();
    onCompact.mockClear();
    vi.mocked(notices.notify).mockClear();
    vi.mocked(notices.setError).mockClear();
    localStorage.clear();
    draft = createDraftStore();
    store = oneWorkspaceStore([], { i1: stored });
  });

  it.each([
    { name: 'a task is sent trimmed', text: '  faça isso ', sent: ['agent_send'], left: '', history: '["  faça isso "]' },
    { name: 'an unknown command is a task', text: '/foo', sent: ['agent_send'], left: '', history: '["/foo"]' },
    { name: 'a known command is not sent', text: '/help', sent: [], left: '', history: null },
    { name: '/resume lists the conversations', text: '/resume x', sent: ['agent_sessions'], left: '', history: null },
    { name: 'a blank text is not sent', text: '   ', sent: [], left: '   ', history: null },
    { name: 'a trailing backslash continues the line', text: 'linha\\', sent: [], left: 'linha\n', history: null },
    { name: '/clear starts a new conversation', text: '/clear', sent: ['agent_clear'], left: '', history: null },
    { name: '/compact asks the node to compact', text: '/compact', sent: [], left: '', history: null },
    { name: '/model alone opens its argument', text: '/model', sent: [], left: '/model ', history: null },
  ])('$name', async ({ text, sent, left, history }) => {
    await render();
    await typeAndPress(field(), text);
    expect([bridge.fake.commands(), field().value, localStorage.getItem('kestrova.history.i1')]).toEqual([sent, left, history]);
  });

  it('sends the trimmed text with no attachments', async () => {
    await render();
    await typeAndPress(field(), '  faça isso ');
    expect(bridge.fake.calls[0].args).toEqual({ id: 'i1', text: 'faça isso', images: [], files: [], background: false, previews: [] });
  });

  it.each([
    { name: 'ArrowUp recalls the newest text', text: 'rascunho', keys: ['ArrowUp'], left: 'b' },
    { name: 'ArrowDown past the newest restores the draft', text: 'rascunho', keys: ['ArrowUp', 'ArrowDown'], left: 'rascunho' },
    { name: 'ArrowUp below the first line moves the caret', text: 'um\ndois', keys: ['ArrowUp'], left: 'um\ndois' },
  ])('$name', async ({ text, keys, left }) => {
    localStorage.setItem('kestrova.history.i1', '["a","b"]');
    await render();
    await typeAndPress(field(), text, keys[0]);
    for (const key of keys.slice(1)) await press(field(), key);
    expect(field().value).toBe(left);
  });

  it('keeps the text when the send fails', async () => {
    bridge.fake.answer = () => Promise.reject('Sessão fechada.');
    await render();
    await typeAndPress(field(), 'tarefa');
    expect(field().value).toBe('tarefa');
    expect(notices.setError).toHaveBeenCalledWith('Sessão fechada.');
  });

  it('keeps /compact when compacting fails', async () => {
    onCompact.mockImplementationOnce(() => Promise.reject('Sem sessão.'));
    await render();
    await typeAndPress(field(), '/compact');
    expect(field().value).toBe('/compact');
    expect(notices.setError).toHaveBeenCalledWith('Sem sessão.');
  });

  it('sends nothing while an approval waits', async () => {
    await render({ approvals: [{ requestId: 'r1' }] });
    await typeAndPress(field(), 'tarefa');
    expect(bridge.fake.commands()).toEqual([]);
  });

  it.each([
    { turn: 'working' as const, sent: ['agent_interrupt'] },
    { turn: 'cancelling' as const, sent: [] },
    { turn: 'idle' as const, sent: [] },
  ])('Escape while $turn', async ({ turn, sent }) => {
    await render({ turn });
    await typeAndPress(field(), 'x', 'Escape');
    expect(bridge.fake.commands()).toEqual(sent);
  });

  describe('background', () => {
    const dialog = () => document.querySelector('[role="dialog"]') as HTMLElement | null;
    const click = (element: Element | null) => act(async () => (element as HTMLElement).click());
    const backgroundButton = () => view.host.querySelector('[aria-label="Mandar o comando para segundo plano"]');

    it.each([
      { name: 'a working turn with a foreground command sends it', status: { turn: 'working' as const }, foreground: 1, text: 'x', sent: ['agent_background'], opens: false },
      { name: 'a working turn without one opens the dialog', status: { turn: 'working' as const }, foreground: 0, text: 'x', sent: [], opens: true },
      { name: 'an idle turn opens the dialog for the text', status: {}, foreground: 0, text: 'x', sent: [], opens: true },
      { name: 'a blank text does nothing', status: {}, foreground: 0, text: ' ', sent: [], opens: false },
      { name: 'a pending approval does nothing', status: { approvals: [{ requestId: 'r1' }] }, foreground: 0, text: 'x', sent: [], opens: false },
    ])('Ctrl+B: $name', async ({ status, foreground, text, sent, opens }) => {
      await render(status, 'claude', foreground);
      await type(field(), text);
      await press(field(), 'b', { ctrlKey: true });
      expect([bridge.fake.commands(), dialog() !== null]).toEqual([sent, opens]);
    });

    it('offers the foreground command button only while the turn runs one', async () => {
      await render({ turn: 'working' }, 'claude', 0);
      expect(backgroundButton()).toBeNull();
      await render({ turn: 'working' }, 'claude', 1);
      await click(backgroundButton());
      expect(bridge.fake.commands()).toEqual(['agent_background']);
    });

    it('runs the task as a Claude sub-agent with the history by default', async () => {
      await render({ session: { model: 'opus', effort: 'high' } });
      await type(field(), '  revise os testes ');
      await press(field(), 'b', { ctrlKey: true });
      expect(dialog()?.textContent).toContain('Levar o histórico desta conversa');
      await press(dialog()!, 'Enter', { ctrlKey: true });
      expect(bridge.fake.calls.map(({ cmd, args }) => [cmd, args.text, args.background])).toEqual([['agent_send', 'revise os testes', true]]);
      expect([dialog(), field().value]).toEqual([null, '']);
    });

    it('runs the task in a worker of its own when the history is left out', async () => {
      await render({ session: { model: 'opus', effort: 'high' } });
      await type(field(), 'revise os testes');
      await click(view.host.querySelector('[aria-label="Enviar em segundo plano"]'));
      await click(dialog()!.querySelector('input[type="checkbox"]'));
      await click([...dialog()!.querySelectorAll('button')].find((button) => button.textContent?.includes('Rodar em segundo plano'))!);
      expect(bridge.fake.calls).toEqual([
        { cmd: 'agent_worker', args: { id: 'i1', text: 'revise os testes', tool: 'claude', model: 'opus', effort: 'high' } },
      ]);
      expect([field().value, localStorage.getItem('kestrova.history.i1')]).toEqual(['', '["revise os testes"]']);
    });

    it('a Codex instance offers no history; its worker starts from the tool and model shown', async () => {
      await render({ session: { model: 'gpt-5', effort: '' } }, 'codex');
      await type(field(), 'tarefa');
      await press(field(), 'b', { ctrlKey: true });
      expect(dialog()?.querySelector('input[type="checkbox"]')).toBeNull();
      await press(dialog()!, 'Enter', { ctrlKey: true });
      expect(bridge.fake.calls.filter((call) => call.cmd === 'agent_worker').map((call) => call.args)).toEqual([
        { id: 'i1', text: 'tarefa', tool: 'codex', model: 'gpt-5', effort: '' },
      ]);
    });

    it('a refused worker keeps the text and shows the refusal', async () => {
      bridge.fake.answer = (call) =>
        call.cmd === 'agent_worker' ? Promise.reject('Já há 4 tarefas em segundo plano neste terminal. Aguarde uma terminar ou pare-a no card.') : Promise.resolve(null);
      await render({}, 'codex');
      await type(field(), 'tarefa');
      await press(field(), 'b', { ctrlKey: true });
      await press(dialog()!, 'Enter', { ctrlKey: true });
      expect(field().value).toBe('tarefa');
      expect(notices.setError).toHaveBeenCalledWith('Já há 4 tarefas em segundo plano neste terminal. Aguarde uma terminar ou pare-a no card.');
    });

    it('Escape closes the dialog and sends nothing', async () => {
      await render();
      await type(field(), 'tarefa');
      await press(field(), 'b', { ctrlKey: true });
      await press(dialog()!, 'Escape');
      expect([dialog(), bridge.fake.commands(), field().value]).toEqual([null, [], 'tarefa']);
    });
  });

  describe('/resume', () => {
    it('opens the picker while the list loads, then shows the listing error', async () => {
      const listed = deferred();
      bridge.fake.answer = () => listed.promise;
      await render();
      await typeAndPress(field(), '/resume login');
      const picker = document.querySelector('[role="dialog"]')!;
      expect([picker.textContent, (picker.querySelector('input') as HTMLInputElement).value]).toEqual([
        expect.stringContaining('Buscando conversas desta pasta…'),
        'login',
      ]);
      await act(async () => listed.reject('Abra a sessão primeiro.'));
      expect(picker.querySelector('.session-empty')?.textContent).toBe('Abra a sessão primeiro.');
    });
  });

  describe('suggestions', () => {
    it('"/mo" offers only /model; Enter leaves "/model " and lists the models', async () => {
      await render();
      await type(field(), '/mo');
      expect(menuItems()).toEqual(['/model']);
      await press(field(), 'Enter');
      expect(field().value).toBe('/model ');
      expect(menuItems()).toEqual(['padrão', 'sonnet', 'opus', 'haiku']);
    });

    it('an effort chosen from the list is stored and announced', async () => {
      await render();
      await type(field(), '/effort extra');
      expect(menuItems()).toEqual(['xhigh']);
      await press(field(), 'Tab');
      expect([storedData(store.getState(), 'i1'), field().value]).toEqual([{ ...stored, effort: 'xhigh' }, '']);
      expect(notices.notify).toHaveBeenCalledWith('Esforço extra alto. Vale a partir da próxima mensagem.', 'info');
    });

    it('"/model default" clears the model and the effort', async () => {
      await render();
      await type(field(), '/model default');
      await press(field(), 'Escape');
      await press(field(), 'Enter');
      expect(storedData(store.getState(), 'i1')).toEqual({ ...stored, model: '', effort: '' });
      expect(notices.notify).toHaveBeenCalledWith('Modelo: padrão da CLI. Vale a partir da próxima mensagem.', 'info');
    });

    it('lists the instance files after "@" and inserts the chosen one', async () => {
      bridge.fake.answer = () => Promise.resolve(['src/main.ts', 'README.md']);
      await render();
      await type(field(), 'leia @ma');
      expect(bridge.fake.calls[0]).toEqual({ cmd: 'agent_files', args: { id: 'i1' } });
      expect(menuItems()).toEqual(['src/main.ts']);
      await press(field(), 'Enter');
      expect(field().value).toBe('leia @src/main.ts ');
      expect(bridge.fake.commands()).toEqual(['agent_files']);
    });

    it('shows the listing error as the menu note', async () => {
      bridge.fake.answer = () => Promise.reject('Defina a pasta desta instância para referenciar arquivos com @.');
      await render();
      await type(field(), '@');
      expect(view.host.querySelector('.suggest-note')?.textContent).toBe('Defina a pasta desta instância para referenciar arquivos com @.');
    });

    it('ArrowDown wraps the highlight and Escape dismisses the menu until the text changes', async () => {
      await render();
      await type(field(), '/c');
      await press(field(), 'ArrowUp');
      expect(view.host.querySelector('[aria-selected="true"] .suggest-label')?.textContent).toBe('/compact');
      await press(field(), 'Escape');
      expect(view.host.querySelector('.composer-menu')).toBeNull();
      await type(field(), '/co');
      expect(menuItems()).toEqual(['/compact']);
    });

    it('/help opens its panel, which outlasts the session, and Escape closes it', async () => {
      await render();
      await typeAndPress(field(), '/help');
      await close();
      await render();
      expect(view.host.querySelector('[role="dialog"]')?.getAttribute('aria-label')).toBe('Comandos e atalhos');
      await press(field(), 'Escape');
      expect(view.host.querySelector('[role="dialog"]')).toBeNull();
    });
  });

  describe('attachments', () => {
    it('sends attached images with their previews and saved files by path', async () => {
      bridge.fake.answer = (call) => Promise.resolve(call.cmd === 'attachment_save' ? { name: 'nota.pdf', path: '/a/nota.pdf', size: 1 } : null);
      await render();
      await attach(png(), pdf());
      expect(view.host.querySelector('[aria-label="Remover imagem tela.png"]')).not.toBeNull();
      await press(field(), 'Enter');
      const image = { name: 'tela.png', mediaType: 'image/png', data: 'AQID' };
      expect(bridge.fake.calls.at(-1)?.args).toEqual({
        id: 'i1',
        text: 'Analise os arquivos anexados.',
        images: [image],
        files: ['/a/nota.pdf'],
        background: false,
        previews: [image],
      });
      expect(view.host.querySelector('.composer-attachments')).toBeNull();
    });

    it('a removed attachment is not sent', async () => {
      await render();
      await attach(png());
      await act(async () => (view.host.querySelector('[aria-label="Remover imagem tela.png"]') as HTMLButtonElement).click());
      await press(field(), 'Enter');
      expect(bridge.fake.commands()).toEqual([]);
    });

    it('refuses eleven files as a whole', async () => {
      await render();
      await attach(...Array.from({ length: 11 }, (_, index) => pdf(`${index}.pdf`)));
      expect(notices.setError).toHaveBeenCalledWith('Você pode anexar até 10 arquivos por mensagem.');
      expect([bridge.fake.commands(), view.host.querySelector('.composer-attachments')]).toEqual([[], null]);
    });
  });

  describe('draft', () => {
    const saved = (call: { cmd: string }) => Promise.resolve(call.cmd === 'attachment_save' ? { name: 'nota.pdf', path: '/a/nota.pdf', size: 1 } : null);
    const chips = () => [...view.host.querySelectorAll('.attachment-name')].map((chip) => chip.textContent);

    it('survives the session closing and reopening, with the caret at its end', async () => {
      bridge.fake.answer = saved;
      await render();
      await type(field(), '/mo');
      await attach(png(), pdf());
      await close();
      await render();
      expect([field().value, chips(), menuItems()]).toEqual(['/mo', ['tela.png', 'nota.pdf'], ['/model']]);
    });

    it('keeps an attachment step that ends after the session closed, and runs no second one meanwhile', async () => {
      const save = deferred();
      bridge.fake.answer = () => save.promise;
      await render();
      let step: Promise<void> | undefined;
      await act(() => {
        step = attachTarget.current!([pdf()]);
      });
      await close();
      await render();
      await attach(pdf('outra.pdf'));
      expect(bridge.fake.commands()).toEqual(['attachment_save']);
      await close();
      await act(async () => {
        save.resolve({ name: 'nota.pdf', path: '/a/nota.pdf', size: 1 });
        await step;
      });
      await render();
      expect(chips()).toEqual(['nota.pdf']);
    });

    it.each([
      { name: 'is cleared by a send', closeWhileSending: false },
      { name: 'is cleared by a send that ends after the session closed', closeWhileSending: true },
    ])('$name', async ({ closeWhileSending }) => {
      const sent = deferred();
      bridge.fake.answer = (call) => (call.cmd === 'agent_send' ? sent.promise : saved(call));
      await render();
      await attach(png(), pdf());
      await typeAndPress(field(), 'tarefa');
      if (closeWhileSending) await close();
      await act(async () => sent.resolve(null));
      await render();
      expect([field().value, chips(), draft.getState()]).toEqual(['', [], { text: '', attachments: { images: [], files: [] }, panel: null, attaching: false }]);
    });

    it('shows an inserted prompt after the text, with the caret at its end', async () => {
      bridge.fake.answer = () => Promise.resolve(['a.ts']);
      await render();
      await type(field(), 'revise  ');
      await act(() => draft.setState((now) => ({ text: withPrompt(now.text, 'compare com @') })));
      expect([field().value, field().selectionStart, menuItems()]).toEqual(['revise\n\ncompare com @', 21, ['a.ts']]);
    });
  });
});
