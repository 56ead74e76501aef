import { act, createElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NoteCard } from '../../../core/model/types';
import { useTestRoot } from '../../testing/test_root';

const bridge = await vi.hoisted(() => import('../../../core/testing/fake_bridge'));
vi.mock('../../../core/commands/bridge', () => bridge);

await import('./note_kind');
const { WorkspaceCanvas } = await import('../../canvas/WorkspaceCanvas');
const { PageProvider } = await import('../../app_context');
const { createAppStore } = await import('../../../core/state/app_store');
const { testPage } = await import('../../../core/testing/test_page');
const { changeCard } = await import('../../../core/actions/card_actions');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const note = (id: string, title = '', body = ''): NoteCard => ({ id, position: { x: 0, y: 0 }, links: [], title, body });

describe('a note on the canvas', () => {
  const view = useTestRoot();
  let store: ReturnType<typeof createAppStore>;
  let page: ReturnType<typeof testPage>;
  let changes: number;

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout'] });
    bridge.fake.reset();
  });
  afterEach(() => vi.useRealTimers());

  async function show(...notes: NoteCard[]) {
    store = createAppStore({ version: 1, global: '', workspaces: [{ id: 'w1', name: 'w1', cwd: '', instructions: '', nodes: [], edges: [], notes }] });
    changes = 0;
    store.subscribe((state, previous) => void (state.workspaces !== previous.workspaces && changes++));
    page = testPage(store);
    const canvas = () => createElement(WorkspaceCanvas, { workspace: store.getState().workspaces[0], active: true });
    await act(async () => view.root.render(createElement(PageProvider, { page }, canvas())));
    store.subscribe(() => void view.root.render(createElement(PageProvider, { page }, canvas())));
    // A note's view comes in a chunk of its own, the first time a note is drawn.
    await vi.waitFor(() => expect(view.host.querySelector('.note-remove')).not.toBeNull());
  }
  const within = (id: string) => view.host.querySelector(`[data-id="note:${id}"]`)!;
  const field = (id: string, label: string) => within(id).querySelector<HTMLInputElement | HTMLTextAreaElement>(`[aria-label="${label}"]`)!;
  const type = (element: HTMLInputElement | HTMLTextAreaElement, value: string) =>
    act(async () => {
      const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), 'value')!.set!;
      setter.call(element, value);
      element.dispatchEvent(new Event('input', { bubbles: true }));
    });
  const stored = (id: string) => store.getState().workspaces[0].notes?.find((entry) => entry.id === id);
  const removeButton = (id: string) => within(id).querySelector<HTMLButtonElement>('.note-remove')!;

  it('writes each key as it is typed', async () => {
    await show(note('n1'));
    await type(field('n1', 'Título da nota'), 'C');
    await type(field('n1', 'Título da nota'), 'Ca');
    await type(field('n1', 'Texto da nota'), 'café');
    expect(changes).toBe(3);
    expect(stored('n1')).toMatchObject({ title: 'Ca', body: 'café' });
    expect(within('n1').querySelector('[role="group"]')?.getAttribute('aria-label')).toBe('Nota Ca');
  });

  // Another page's save, as the page takes it.
  const changedElsewhere = (id: string, patch: Partial<NoteCard>) => act(async () => changeCard(store, 'w1', 'notes', id, patch));

  it('shows another page’s change of a field nobody types in, the caret of the focused one where it was', async () => {
    await show(note('n1', 'Ideias', 'Comprar pão'));
    const text = field('n1', 'Texto da nota');
    text.focus();
    text.setSelectionRange(7, 7);
    await act(async () => text.dispatchEvent(new KeyboardEvent('keyup', { bubbles: true })));
    await changedElsewhere('n1', { title: 'Ideias de lá', body: 'Hoje: Comprar pão' });
    expect([field('n1', 'Título da nota').value, text.value]).toEqual(['Ideias de lá', 'Hoje: Comprar pão']);
    expect([text.selectionStart, text.selectionEnd]).toEqual([13, 13]);
    expect(page.replaced).toEqual([]);
  });

  it('a field typed in shows the later change the page takes from another page, and the next key goes on from it', async () => {
    await show(note('n1', 'Ideias', 'Comprar pão'));
    await type(field('n1', 'Título da nota'), 'Ideias daqui');
    await changedElsewhere('n1', { title: 'Ideias daqui e de lá', body: 'Comprar leite' });
    expect([field('n1', 'Título da nota').value, field('n1', 'Texto da nota').value]).toEqual(['Ideias daqui e de lá', 'Comprar leite']);
    await type(field('n1', 'Título da nota'), 'Ideias daqui e de lá!');
    expect(stored('n1')).toMatchObject({ title: 'Ideias daqui e de lá!', body: 'Comprar leite' });
    expect(page.replaced).toEqual([]);
  });

  it('a colour is sent at once', async () => {
    await show(note('n1'));
    const rosa = within('n1').querySelector<HTMLButtonElement>('[role="radio"][aria-label="Rosa"]')!;
    await act(async () => rosa.click());
    expect(stored('n1')?.color).toBe('rosa');
    expect(within('n1').querySelector('.note-card')?.className).toContain('paper-rosa');
  });

  it('a blank note goes at the first click; one with a title asks again', async () => {
    await show(note('blank', ' ', ''), note('kept', 'Senha', ''));
    await act(async () => removeButton('blank').click());
    expect(stored('blank')).toBeUndefined();
    await act(async () => removeButton('kept').click());
    expect(stored('kept')).toBeDefined();
    expect([removeButton('kept').textContent, removeButton('kept').getAttribute('aria-label'), removeButton('kept').title]).toEqual([
      'Remover?',
      'Confirmar remoção da nota',
      'Clique de novo para remover',
    ]);
    await act(async () => removeButton('kept').click());
    expect(stored('kept')).toBeUndefined();
  });

  it('Enter in the title moves to the text', async () => {
    await show(note('n1'));
    field('n1', 'Título da nota').focus();
    await act(async () => field('n1', 'Título da nota').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect(document.activeElement).toBe(field('n1', 'Texto da nota'));
  });
});
