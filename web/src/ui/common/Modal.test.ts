import { act, createElement, Fragment } from 'react';
import { describe, expect, it } from 'vitest';
import { useTestRoot } from '../testing/test_root';
import { Modal } from './Modal';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// A page with an opener and a terminal behind the dialog, and the dialog's
// controls: the close button, a field that takes the focus, a disabled and a
// hidden button, two more.
function page(open: boolean) {
  return createElement(
    Fragment,
    null,
    createElement('button', { id: 'opener' }, 'Nova instância'),
    createElement('textarea', { id: 'terminal' }),
    open &&
      createElement(Modal, {
        title: 'Nova instância',
        onClose: () => {},
        children: createElement(
          Fragment,
          null,
          createElement('input', { 'aria-label': 'Nome', autoFocus: true }),
          createElement('button', { disabled: true }, 'Indisponível'),
          createElement('button', { hidden: true }, 'Escondido'),
          createElement('button', null, 'Cancelar'),
          createElement('button', null, 'Criar terminal'),
        ),
      }),
  );
}

const focusedName = () => {
  const element = document.activeElement as HTMLElement | null;
  return element?.getAttribute('aria-label') || element?.id || element?.textContent || '';
};

const press = (shift = false) =>
  act(() => {
    const event = new KeyboardEvent('keydown', { key: 'Tab', shiftKey: shift, bubbles: true, cancelable: true });
    (document.activeElement ?? document.body).dispatchEvent(event);
  });

describe('Modal keeps the keyboard while open', () => {
  const view = useTestRoot();

  async function openFromOpener() {
    await act(() => view.root.render(page(false)));
    document.getElementById('opener')!.focus();
    await act(() => view.root.render(page(true)));
  }

  it('cycles Tab and Shift+Tab through its enabled, visible controls only', async () => {
    await openFromOpener();
    expect(focusedName()).toBe('Nome');
    const forward: string[] = [];
    for (let i = 0; i < 5; i++) {
      await press();
      forward.push(focusedName());
    }
    expect(forward).toEqual(['Cancelar', 'Criar terminal', 'Fechar', 'Nome', 'Cancelar']);
    const backward: string[] = [];
    for (let i = 0; i < 3; i++) {
      await press(true);
      backward.push(focusedName());
    }
    expect(backward).toEqual(['Nome', 'Fechar', 'Criar terminal']);
  });

  it('takes the focus back when something behind it grabs it', async () => {
    await openFromOpener();
    await press();
    await act(() => document.getElementById('terminal')!.focus());
    expect(focusedName()).toBe('Cancelar');
  });

  it('gives the focus back to what opened it as it closes', async () => {
    await openFromOpener();
    await press();
    await act(() => view.root.render(page(false)));
    expect(focusedName()).toBe('opener');
  });
});
