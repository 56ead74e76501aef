import { describe, expect, it } from 'vitest';
import { oneWorkspaceStore } from '../testing/one_workspace_store';
import { shownToasts } from '../testing/shown_toasts';
import { dismissToast, showFailure, showToast } from './toasts';

const store = () => oneWorkspaceStore();

describe('the page toasts', () => {
  it.each([
    { name: 'the error alone', error: 'Disco cheio.', lead: '', text: 'Disco cheio.' },
    { name: 'what failed, then the error', error: new Error('Disco cheio.'), lead: 'Não foi possível salvar', text: 'Não foi possível salvar: Disco cheio.' },
  ])('a failure shows $name', ({ error, lead, text }) => {
    const app = store();
    showFailure(app, error, lead);
    expect(shownToasts(app.getState())).toEqual([{ kind: 'error', text }]);
  });

  it('keeps a failure on screen while each confirmation replaces the one before it', () => {
    const app = store();
    showToast(app, 'Workspaces salvos.');
    showFailure(app, 'Disco cheio.', 'Não foi possível salvar os workspaces');
    showToast(app, 'Terminal copiado. Pressione Ctrl+V aqui ou em outro workspace.');
    expect(shownToasts(app.getState())).toEqual([
      { kind: 'error', text: 'Não foi possível salvar os workspaces: Disco cheio.' },
      { kind: 'info', text: 'Terminal copiado. Pressione Ctrl+V aqui ou em outro workspace.' },
    ]);
  });

  it('counts a failure that repeats and lets one toast go when dismissed', () => {
    const app = store();
    showFailure(app, 'Disco cheio.');
    showToast(app, 'Workspaces salvos.');
    showFailure(app, 'Disco cheio.');
    const [saved, failed] = app.getState().toasts;
    expect([saved.text, failed.text, failed.count]).toEqual(['Workspaces salvos.', 'Disco cheio.', 2]);
    dismissToast(app, failed.id);
    expect(shownToasts(app.getState())).toEqual([{ kind: 'info', text: 'Workspaces salvos.' }]);
  });
});
