// The viewer's side bar: search by name or content, then the hits or the tree.
import { ChevronDown, ChevronRight, File, Folder, Search } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { hitsHeading, type CodeMatch } from '../../core/code/code_file';
import type { TreeNode } from '../../core/code/code_tree';

interface Props {
  tree: TreeNode[];
  treeError: string;
  expanded: ReadonlySet<string>;
  active: string | null;
  hits: CodeMatch[] | null | undefined;
  onToggle: (path: string) => void;
  onOpen: (path: string, line?: number) => void;
  onSearch: (query: string, content: boolean) => void;
  onClearSearch: () => void;
}

export function CodeSidebar({ tree, treeError, expanded, active, hits, onToggle, onOpen, onSearch, onClearSearch }: Props) {
  const [query, setQuery] = useState('');
  const [content, setContent] = useState(false);
  // What the last search looked for: a text typed since waits for Enter, and says so.
  const [searched, setSearched] = useState<string | null>(null);
  const submit = (text: string, byContent: boolean) => {
    setSearched(text);
    if (text.trim()) onSearch(text, byContent);
    else onClearSearch();
  };
  const mode = (byContent: boolean, label: string) => (
    <button
      type="button"
      aria-pressed={content === byContent}
      onClick={() => {
        setContent(byContent);
        if (query.trim()) submit(query, byContent);
      }}
    >
      {label}
    </button>
  );
  const rows = (nodes: TreeNode[], depth: number): ReactNode[] =>
    nodes.flatMap((node) => {
      if (!node.children)
        return [
          <li key={node.path}>
            <button
              type="button"
              className={`code-tree-file${node.path === active ? ' active' : ''}`}
              style={{ paddingLeft: 21 + depth * 12 }}
              title={node.path}
              onClick={() => onOpen(node.path)}
            >
              <File size={13} aria-hidden /> {node.name}
            </button>
          </li>,
        ];
      const open = expanded.has(node.path);
      return [
        <li key={node.path}>
          <button type="button" className="code-tree-folder" style={{ paddingLeft: 8 + depth * 12 }} aria-expanded={open} onClick={() => onToggle(node.path)}>
            {open ? <ChevronDown size={13} aria-hidden /> : <ChevronRight size={13} aria-hidden />}
            <Folder size={13} aria-hidden /> {node.name}
          </button>
        </li>,
        ...(open ? rows(node.children, depth + 1) : []),
      ];
    });

  return (
    <aside className="code-sidebar">
      <form
        className="code-search"
        onSubmit={(event) => {
          event.preventDefault();
          submit(query, content);
        }}
      >
        <input
          type="search"
          aria-label="Buscar no código"
          placeholder={content ? 'Buscar no conteúdo…' : 'Buscar arquivo…'}
          value={query}
          onChange={(event) => {
            setQuery(event.target.value);
            if (!event.target.value) onClearSearch();
          }}
        />
        <button type="submit" className="icon-button" aria-label="Buscar" title="Buscar (Enter)">
          <Search size={14} aria-hidden />
        </button>
        <div className="code-search-modes" role="group" aria-label="Buscar por">
          {mode(false, 'Nome')}
          {mode(true, 'Conteúdo')}
        </div>
        {query.trim() && query !== searched && <small className="code-search-hint muted">Pressione Enter para buscar.</small>}
      </form>
      {hits !== undefined ? (
        <div className="code-hits" aria-label="Resultados da busca">
          <p className="muted">{hitsHeading(hits)}</p>
          <ul>
            {(hits ?? []).map((hit) => (
              <li key={`${hit.path}:${hit.line}`}>
                <button type="button" onClick={() => onOpen(hit.path, hit.line || undefined)}>
                  <span className="code-hit-path">{hit.line ? `${hit.path}:${hit.line}` : hit.path}</span>
                  {hit.text && <span className="code-hit-text">{hit.text}</span>}
                </button>
              </li>
            ))}
          </ul>
        </div>
      ) : treeError ? (
        <p className="code-tree-error">{treeError}</p>
      ) : (
        <ul className="code-tree" aria-label="Arquivos do projeto">
          {rows(tree, 0)}
        </ul>
      )}
    </aside>
  );
}
