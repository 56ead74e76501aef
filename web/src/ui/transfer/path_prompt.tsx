// The file dialog of a transfer: the system's in the desktop window; where the
// page has none (serve mode), a small dialog of the page that asks for the
// path on the machine the back end runs on.
import { useState, type KeyboardEvent } from 'react';
import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import { hasNativeDialogs, openDialog } from '../../core/bridge';
import type { FileRequest } from '../../core/transfer/workspace_transfer';
import { useApp } from '../app_context';
import { Modal } from '../common/Modal';

const asked = createStore<{ request: FileRequest | null }>(() => ({ request: null }));
let answer: ((path: string | null) => void) | null = null;

function settle(path: string | null): void {
  const waiting = answer;
  answer = null;
  asked.setState({ request: null });
  waiting?.(path);
}

// The chosen path, or null when the user cancels.
export function pickPath(request: FileRequest): Promise<string | null> {
  if (hasNativeDialogs()) return openDialog(request);
  settle(null);
  return new Promise((resolve) => {
    answer = resolve;
    asked.setState({ request });
  });
}

// A file name offered for saving is placed in the home folder.
export function initialPath(request: FileRequest, home: string): string {
  const name = request.defaultPath ?? '';
  if (!request.save || !name || !home || name.includes('/')) return name;
  return `${home.replace(/\/+$/, '')}/${name}`;
}

export function PathPrompt() {
  const request = useStore(asked, (state) => state.request);
  const home = useApp((state) => state.home);
  return request ? <PathForm key={request.title + request.defaultPath} request={request} home={home} /> : null;
}

function PathForm({ request, home }: { request: FileRequest; home: string }) {
  const [path, setPath] = useState(() => initialPath(request, home));
  const chosen = path.trim();
  // Escape cancels this dialog alone; what lies under it stays open.
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    settle(null);
  };
  return (
    <div onKeyDown={onKeyDown}>
      <Modal title={request.title} description="Informe o caminho do arquivo no computador em que o Kestrova está rodando." onClose={() => settle(null)} small>
        <form
          className="modal-form"
          onSubmit={(event) => {
            event.preventDefault();
            if (chosen) settle(chosen);
          }}
        >
          <label className="field">
            Caminho do arquivo
            <input value={path} onChange={(event) => setPath(event.target.value)} spellCheck={false} autoFocus />
          </label>
          <footer className="modal-actions">
            <button type="button" className="btn-secondary" onClick={() => settle(null)}>
              Cancelar
            </button>
            <button type="submit" className="btn-primary" disabled={!chosen}>
              {request.save ? 'Salvar' : 'Abrir'}
            </button>
          </footer>
        </form>
      </Modal>
    </div>
  );
}
