// Workspaces to and from another computer, and the automatic copies: export
// all, import a file, restore or clear the copies; one operation at a time.
import { useEffect, useRef, useState } from 'react';
import { isShell } from '../../core/commands/bridge';
import { workspaces_history, workspaces_history_clear, type HistoryCopy } from '../../core/commands/storage';
import { showFailure, showToast } from '../../core/notifications/toasts';
import { counted } from '../../core/text';
import {
  EXPORT_EXTENSION,
  history_restore,
  showExported,
  workspaces_export_to_file,
  workspaces_import_from_file,
  workspaces_merge,
} from '../../core/transfer/workspace_transfer';
import { useApp, useAppStore, usePage } from '../app_context';
import { pickPath } from '../common/path_prompt';

const savedAt = new Intl.DateTimeFormat('pt-BR', { dateStyle: 'short', timeStyle: 'short' });

const copyContents = (copy: HistoryCopy) =>
  copy.workspaces.map((workspace) => `${workspace.name} (${counted(workspace.nodes, 'instância', 'instâncias')})`).join(' · ');

export function WorkspacesSection() {
  const store = useAppStore();
  const page = usePage();
  const count = useApp((state) => state.workspaces.length);
  const [history, setHistory] = useState<HistoryCopy[] | null>(null);
  // "export", "import", "clear" or the id of the copy being restored.
  const [running, setRunning] = useState<string | null>(null);
  const busy = useRef(false);
  const [confirmClear, setConfirmClear] = useState(false);

  useEffect(() => {
    if (!isShell()) return;
    let shown = true;
    workspaces_history()
      .then((copies) => shown && setHistory(copies))
      .catch(() => shown && setHistory([]));
    return () => {
      shown = false;
    };
  }, []);

  // A failure shows the back end's sentence as it comes.
  const run = async (operation: string, work: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    setRunning(operation);
    try {
      await work();
    } catch (error) {
      showFailure(store, error);
    } finally {
      busy.current = false;
      setRunning(null);
    }
  };

  const exportAll = () =>
    run('export', async () => {
      const { workspaces } = store.getState();
      const written = await workspaces_export_to_file(workspaces, 'workspaces', pickPath, page);
      if (written)
        showExported(store, written, workspaces.length === 1 ? 'Workspace exportado.' : `${workspaces.length} workspaces exportados.`);
    });
  const importFile = () =>
    run('import', async () => {
      const imported = await workspaces_import_from_file(pickPath);
      if (!imported) return;
      workspaces_merge(store, imported.workspaces, 'importado');
      if (imported.warning) showToast(store, imported.warning, 'warning');
    });
  const clear = () =>
    run('clear', async () => {
      const deleted = await workspaces_history_clear();
      setHistory([]);
      setConfirmClear(false);
      showToast(store, deleted === 1 ? '1 cópia apagada.' : `${deleted} cópias apagadas.`);
    });
  const restore = (id: string) => run(id, async () => workspaces_merge(store, await history_restore(store, id), 'restaurado'));

  const disabled = running !== null || !isShell();
  const copies = history?.length ?? 0;
  return (
    <section className="settings-section">
      <span className="eyebrow">Leve e recupere</span>
      <h1>Workspaces</h1>
      <p className="settings-subtitle">
        Exporte seus workspaces para outro computador e recupere estados anteriores salvos automaticamente.
      </p>
      <p className="info-box">
        O arquivo exportado é criptografado, mas guarda instruções, caminhos de pastas, notas e senhas de bancos de dados.
        Guarde-o em um lugar seguro e não o compartilhe.
      </p>
      <div className="transfer-blocks">
        <div className="transfer-block">
          <h2>Exportar</h2>
          <p className="muted">
            Salva todos os workspaces ({count}) em um arquivo .{EXPORT_EXTENSION}. Para exportar só um, use o menu do
            workspace na barra lateral.
          </p>
          <button type="button" className="btn-primary" disabled={disabled} onClick={exportAll}>
            {running === 'export' ? 'Exportando…' : 'Exportar'}
          </button>
        </div>
        <div className="transfer-block">
          <h2>Importar</h2>
          <p className="muted">
            Adiciona os workspaces de um arquivo exportado. Os atuais são mantidos. Senhas de contas e chaves de API não
            vão no arquivo.
          </p>
          <button type="button" className="btn-secondary" disabled={disabled} onClick={importFile}>
            {running === 'import' ? 'Importando…' : 'Importar'}
          </button>
        </div>
      </div>
      <div className="history-heading">
        <h2>Cópias automáticas</h2>
        {copies > 0 && (
          <div className="history-clear">
            {confirmClear && (
              <button type="button" className="btn-secondary" disabled={disabled} onClick={() => setConfirmClear(false)}>
                Cancelar
              </button>
            )}
            <button
              type="button"
              className={confirmClear ? 'btn-danger' : 'btn-secondary'}
              disabled={disabled}
              onClick={() => (confirmClear ? void clear() : setConfirmClear(true))}
            >
              {running === 'clear' ? 'Apagando…' : confirmClear ? `Apagar ${counted(copies, 'cópia', 'cópias')}` : 'Limpar cópias'}
            </button>
          </div>
        )}
      </div>
      <p className="hint muted">
        O Kestrova guarda uma cópia por hora e sempre antes de uma alteração que remove workspaces ou instâncias, e
        mantém só as 5 mais recentes: as mais antigas são apagadas do disco. Restaurar adiciona os workspaces da cópia
        ao lado dos atuais, sem apagar nada.
      </p>
      {!isShell() ? (
        <p className="muted">Disponível no app desktop.</p>
      ) : history === null ? (
        <p className="muted">Carregando…</p>
      ) : history.length === 0 ? (
        <p className="muted">Nenhuma cópia ainda.</p>
      ) : (
        <ul className="history-list">
          {history.map((copy) => (
            <li key={copy.id} className="history-copy">
              <div className="history-copy-text">
                <strong>{savedAt.format(copy.savedAt)}</strong>
                <span className="muted">{copyContents(copy)}</span>
              </div>
              <button type="button" className="btn-secondary" disabled={disabled} onClick={() => void restore(copy.id)}>
                {running === copy.id ? 'Restaurando…' : 'Restaurar'}
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
