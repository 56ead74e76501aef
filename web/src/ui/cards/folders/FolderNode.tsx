// A folder card on the canvas: what its path holds and how many of its PDFs
// have searchable text; a double click opens it in the file manager.
import type { NodeProps } from '@xyflow/react';
import { File, Folder } from 'lucide-react';
import { revealFolder } from '../../../core/actions/folder_actions';
import { lastSegment } from '../../../core/code/code_summary';
import { consultText, filesText, pdfText } from '../../../core/folders/folder_view';
import type { FolderCard } from '../../../core/model/types';
import { fileManager } from '../../../core/platform';
import { useApp, useAppStore } from '../../app_context';
import type { CardFlowNode } from '../card_registry';
import { useRemeasure } from '../use_remeasure';

export function FolderNode({ id, data, selected }: NodeProps<CardFlowNode>) {
  const store = useAppStore();
  const card = data.card as FolderCard;
  const path = card.path;
  const info = useApp((state) => (path ? state.folderInfo[path] : undefined));
  useRemeasure(id, { data, info });
  const name = lastSegment(path);
  const reveal = () => path && revealFolder(store, path);
  const words = fileManager();
  return (
    <div
      className={`card-node folder-node${selected ? ' selected' : ''}`}
      aria-label={name ? `Arquivos ${name}` : 'Arquivos sem caminho'}
      title={path ? words.hint : undefined}
      onDoubleClick={reveal}
    >
      <header className="folder-header">
        {info?.isFile ? <File size={16} aria-hidden /> : <Folder size={16} aria-hidden />}
        <div>
          <strong>{name || 'Arquivo ou pasta'}</strong>
          <div className="muted">{path || 'Nenhum caminho'}</div>
        </div>
        {info?.exists && (
          <button type="button" className="btn-secondary compact nodrag folder-reveal" onClick={reveal}>
            {words.open}
          </button>
        )}
      </header>
      {card.description && <p className="folder-description">{card.description}</p>}
      {!path ? (
        <p className="muted">Escolha um arquivo ou pasta</p>
      ) : info && !info.exists ? (
        <p className="muted">Caminho não encontrado</p>
      ) : info && !info.isFile ? (
        <>
          <p className="folder-files">{filesText(info)}</p>
          <ul className="folder-names">
            {info.names.map((entry) => (
              <li key={entry}>{entry}</li>
            ))}
          </ul>
        </>
      ) : (
        info && pdfText(info) && <p className="folder-files">{pdfText(info)}</p>
      )}
      {info?.problem && <p className="folder-problem nowheel">{info.problem}</p>}
      <footer className="muted">{consultText(data.linked)}</footer>
    </div>
  );
}
