// Confirms deleting a workspace and runs the deletion once.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { deleteWorkspace } from '../../core/actions/workspace_actions';
import { useApp, useAppStore, usePage } from '../app_context';
import { Modal } from '../common/Modal';

const closingInstances = (count: number) =>
  count === 1 ? 'A 1 instância será encerrada' : `As ${count} instâncias serão encerradas`;

export function DeleteWorkspaceDialog() {
  const store = useAppStore();
  const { saveSnapshot } = usePage();
  const workspace = useApp((state) => state.workspaces.find((candidate) => candidate.id === state.deleteTarget));
  const [running, setRunning] = useState(false);
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => cancel.current?.focus(), [workspace?.id]);
  if (!workspace) return null;

  const close = () => {
    if (!running) store.setState({ deleteTarget: null });
  };
  const confirm = async () => {
    if (running) return;
    setRunning(true);
    try {
      await deleteWorkspace(store, workspace.id, saveSnapshot);
    } finally {
      setRunning(false);
    }
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    close();
  };

  return (
    <div onKeyDown={onKeyDown}>
      <Modal title="Excluir workspace?" description={workspace.name} onClose={close} busy={running} small>
        <p className="modal-body">
          {closingInstances(workspace.nodes.length)} e os terminais e ligações serão removidos deste workspace. Os
          arquivos na pasta do projeto serão preservados.
        </p>
        <footer className="modal-actions">
          <button ref={cancel} type="button" className="btn-secondary" onClick={close} disabled={running}>
            Cancelar
          </button>
          <button type="button" className="btn-danger" onClick={confirm} disabled={running}>
            {running ? 'Excluindo…' : 'Excluir workspace'}
          </button>
        </footer>
      </Modal>
    </div>
  );
}
