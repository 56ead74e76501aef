// The full-window, read-only viewer of a code card's folder: the tree, the
// open files with their change marks and diff, search, live reload, and the
// selected lines sent to a linked agent's prompt.
import { ExternalLink, GitCompare, Send, X } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { closeCode } from '../../core/actions/code_actions';
import { agentInstances } from '../../core/board/board_view';
import { code_diff, code_search } from '../../core/commands/cards';
import { ide_list, ide_open } from '../../core/commands/git';
import { chosenEditor } from '../../core/code/code_editor_choice';
import { changeNote, contentMessage, diffLineClass, type CodeDiff, type CodeMatch } from '../../core/code/code_file';
import { snippetReference, snippetText, type LineSelection } from '../../core/code/code_snippet';
import { codeCardName, lastSegment } from '../../core/code/code_summary';
import { buildTree } from '../../core/code/code_tree';
import { errorText } from '../../core/error_text';
import type { CodeCard, Workspace } from '../../core/model/types';
import type { CodeTarget } from '../../core/state/app_store';
import { usePage } from '../app_context';
import { useFocusTrap } from '../common/use_focus_trap';
import { CodeEditor } from './code_editor';
import { CodeSidebar } from './CodeSidebar';
import { useCodeFiles } from './use_code_files';

export function CodeViewer({ workspace, card, target }: { workspace: Workspace; card: CodeCard; target: CodeTarget }) {
  const page = usePage();
  const folder = card.path;
  const name = codeCardName(card) || lastSegment(folder);
  const files = useCodeFiles(folder);
  const tree = useMemo(() => buildTree(files.files), [files.files]);
  const [hits, setHits] = useState<CodeMatch[] | null | undefined>(undefined);
  const [message, setMessage] = useState('');
  const [diff, setDiff] = useState<CodeDiff | null>(null);
  const [showDiff, setShowDiff] = useState(false);
  const [selection, setSelection] = useState<LineSelection | null>(null);
  const [menuOpen, setMenuOpen] = useState(false);
  const dialog = useRef<HTMLDivElement>(null);
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<CodeEditor | null>(null);
  const jumpTo = useRef(0);
  const search = useRef(0);
  useFocusTrap(dialog);

  useEffect(() => {
    editor.current = new CodeEditor(host.current!, setSelection);
    return () => editor.current?.destroy();
  }, []);

  // Wherever the focus is, before the shell's own keys see it.
  const menuShown = useRef(menuOpen);
  menuShown.current = menuOpen;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      if (menuShown.current) setMenuOpen(false);
      else closeCode(page.store);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [page.store]);

  const openFile = (path: string, line?: number) => {
    setMessage('');
    setShowDiff(false);
    jumpTo.current = line ?? 0;
    if (files.open(path) && line) {
      jumpTo.current = 0;
      requestAnimationFrame(() => editor.current?.jump(line));
    }
  };

  useEffect(() => {
    if (target.path) openFile(target.path, target.line || undefined);
    // Each request opens once.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [target.request]);

  const tab = files.activeTab;
  const file = tab?.file ?? null;
  const shown = file !== null && file.kind === 'text' && (!file.sensitive || tab!.revealed);
  useEffect(() => {
    const view = editor.current!;
    setDiff(null);
    if (!tab || !shown) {
      view.clear();
      setSelection(null);
      return;
    }
    view.show(tab.path, file.text);
    setSelection(null);
    let live = true;
    code_diff<CodeDiff>(folder, tab.path).then(
      (next) => {
        if (!live) return;
        setDiff(next);
        view.marks(next.marks);
      },
      () => {},
    );
    if (jumpTo.current) {
      view.jump(jumpTo.current);
      jumpTo.current = 0;
    }
    return () => {
      live = false;
    };
    // The file object changes with every read of it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tab?.path, file, shown, folder]);

  const runSearch = (query: string, content: boolean) => {
    const ask = ++search.current;
    setHits(null);
    code_search(folder, query, content).then(
      (found) => ask === search.current && setHits(found as CodeMatch[]),
      (error: unknown) => {
        if (ask !== search.current) return;
        setHits([]);
        setMessage(errorText(error));
      },
    );
  };
  const clearSearch = () => {
    search.current++;
    setHits(undefined);
  };

  const instances = agentInstances(workspace).filter((node) => card.links.includes(node.id));
  const canSend = selection !== null && file !== null && !file.sensitive;
  const send = (instanceId: string, instanceName: string) => {
    setMenuOpen(false);
    if (!canSend || !tab) return;
    const reference = snippetReference(tab.path, selection);
    void page.sessions.insertPrompt(instanceId, snippetText(tab.path, selection)).then((ok) =>
      setMessage(
        ok
          ? `Trecho ${reference} enviado para o prompt de ${instanceName}.`
          : `Abra a sessão de ${instanceName} para receber o trecho.`,
      ),
    );
  };

  const openEditor = async () => {
    try {
      const ide = chosenEditor(workspace.git, folder) || (await ide_list())[0]?.path || '';
      if (!ide) setMessage('Nenhum editor encontrado. Escolha o executável da sua IDE no plugin Git.');
      else await ide_open(ide, folder);
    } catch (error) {
      setMessage(errorText(error));
    }
  };

  const sendTitle = file?.sensitive
    ? 'Arquivos com senhas ou chaves não podem ser enviados aos agentes'
    : selection
      ? 'Mandar o trecho selecionado para o prompt de uma instância'
      : 'Selecione um trecho';

  const notShown = (() => {
    if (!tab) return <p className="code-empty muted">Escolha um arquivo na árvore ou busque pelo nome.</p>;
    if (tab.error) return <p className="code-error">{tab.error}</p>;
    if (!file) return <p className="code-empty muted">Abrindo…</p>;
    const why = contentMessage(file);
    if (why) return <p className="code-empty muted">{why}</p>;
    if (file.sensitive && !tab.revealed)
      return (
        <div className="code-sensitive">
          <p>
            Este arquivo pode ter senhas ou chaves. Ele fica fora da busca por conteúdo, só abre se você pedir e não pode ser
            enviado aos agentes.
          </p>
          <button type="button" className="btn-secondary" onClick={() => files.patchTab(tab.path, { revealed: true })}>
            Mostrar
          </button>
        </div>
      );
    return null;
  })();

  return (
    <div
      ref={dialog}
      className="code-viewer"
      role="dialog"
      aria-modal="true"
      aria-label={`Código ${name}`}
      tabIndex={-1}
    >
      <header className="code-viewer-header">
        <strong>{name}</strong>
        <span className="muted code-folder">{folder}</span>
        <span className="tag">Só leitura</span>
        <button
          type="button"
          className="btn-secondary"
          title="Abre a pasta do card no VS Code, no Cursor ou no editor detectado"
          onClick={() => void openEditor()}
        >
          <ExternalLink size={14} aria-hidden /> Abrir no editor
        </button>
        <button type="button" className="icon-button" aria-label="Fechar código" title="Fechar (Esc)" onClick={() => closeCode(page.store)}>
          <X size={16} aria-hidden />
        </button>
      </header>
      <div className="code-viewer-body">
        <CodeSidebar
          tree={tree}
          treeError={files.treeError}
          expanded={files.expanded}
          active={tab?.path ?? null}
          hits={hits}
          onToggle={files.toggleFolder}
          onOpen={openFile}
          onSearch={runSearch}
          onClearSearch={clearSearch}
        />
        <section className="code-main">
          <ul className="code-tabs" aria-label="Arquivos abertos">
            {files.tabs.map((entry) => (
              <li key={entry.path} className={entry.path === tab?.path ? 'active' : ''}>
                <button type="button" title={entry.path} onClick={() => openFile(entry.path)}>
                  {lastSegment(entry.path)}
                </button>
                <button type="button" className="icon-button" aria-label={`Fechar ${entry.path}`} onClick={() => files.close(entry.path)}>
                  <X size={12} aria-hidden />
                </button>
              </li>
            ))}
          </ul>
          {tab && (
            <div className="code-toolbar">
              <span className="code-path">{tab.path}</span>
              <span className="muted">{changeNote(diff)}</span>
              <button type="button" className="btn-secondary" aria-pressed={showDiff} disabled={!diff?.diff} onClick={() => setShowDiff(!showDiff)}>
                <GitCompare size={14} aria-hidden /> Diff
              </button>
              <div className="code-send">
                <button type="button" className="btn-primary" title={sendTitle} disabled={!canSend} onClick={() => setMenuOpen(!menuOpen)}>
                  <Send size={14} aria-hidden /> Enviar para…
                </button>
                {menuOpen && (
                  <div className="code-send-menu" role="menu" aria-label="Enviar para…">
                    {instances.length === 0 ? (
                      <p className="muted">Ligue uma instância a este card para enviar trechos.</p>
                    ) : (
                      instances.map((node) => (
                        <button key={node.id} type="button" role="menuitem" onClick={() => send(node.id, node.data.name)}>
                          {node.data.name} <span className="muted">{node.data.role}</span>
                        </button>
                      ))
                    )}
                  </div>
                )}
              </div>
            </div>
          )}
          <p className="code-message" role="status">
            {message}
          </p>
          <div className="code-content">
            {notShown}
            {showDiff && diff && (
              <pre className="code-diff" aria-label="Diff">
                {diff.diff.split('\n').map((line, index) => (
                  <div key={index} className={diffLineClass(line)}>
                    {line || ' '}
                  </div>
                ))}
              </pre>
            )}
            <div ref={host} className="code-editor" hidden={notShown !== null || showDiff} />
          </div>
        </section>
      </div>
    </div>
  );
}
