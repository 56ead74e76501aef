// The file and folder dialog: the system's in the desktop window; where the
// page has none (serve mode), a small dialog of the page that asks for the
// path on the machine the back end runs on.
import { useState, type KeyboardEvent } from 'react';
import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import { hasNativeDialogs, openDialog } from '../../core/commands/bridge';
import type { DialogRequest } from '../../core/transport';
import { useApp } from '../app_context';
import { Modal } from './Modal';

const asked = createStore<{ request: DialogRequest | null }>(() => ({ request: null }));
let answer: ((path: string | null) => void) | null = null;

function settle(path: string | null): void {
  const waiting = answer;
  answer = null;
  asked.setState({ request: null });
  waiting?.(path);
}

// The chosen path, or null when the user cancels.
export function pickPath(request: DialogRequest): Promise<string | null> {
  if (hasNativeDialogs()) return openDialog(request);
  settle(null);
  return new Promise((resolve) => {
    answer = resolve;
    asked.setState({ request });
  });
}

// A file name offered for saving is placed in the home folder.
export function initialPath(request: DialogRequest, home: string): string {
  const name = request.defaultPath ?? '';
  if (!request.save || !name || !home || name.includes('/')) return name;
  return `${home.replace(/\/+$/, '')}/${name}`;
}

export function PathPrompt() {
  const request = useStore(asked, (state) => state.request);
  const home = useApp((state) => state.home);
  return request ? <PathForm key={request.title + request.defaultPath} request={request} home={home} /> : null;
}

function PathForm({ request, home }: { request: DialogRequest; home: string }) {
  const [path, setPath] = useState(() => initialPath(request, home));
  const chosen = path.trim();
  const what = request.directory ? 'da pasta' : 'do arquivo';
  // Escape cancels this dialog alone; what lies under it stays open.
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    settle(null);
  };
  return (
    <div onKeyDown={onKeyDown}>
      <Modal title={request.title} description={`Informe o caminho ${what} no computador em que o Kestrova está rodando.`} onClose={() => settle(null)} small>
        <form
          className="modal-form"
          onSubmit={(event) => {
            event.preventDefault();
            if (chosen) settle(chosen);
          }}
        >
          <label className="field">
            Caminho {what}
            <input value={path} onChange={(event) => setPath(event.target.value)} spellCheck={false} autoFocus />
          </label>
          <footer className="modal-actions">
            <button type="button" className="btn-secondary" onClick={() => settle(null)}>
              Cancelar
            </button>
            <button type="submit" className="btn-primary" disabled={!chosen}>
              {request.save ? 'Salvar' : request.directory ? 'Escolher' : 'Abrir'}
            </button>
          </footer>
        </form>
      </Modal>
    </div>
  );
}
