// The header button that expands a node to fill the workspace and restores it.
import { Maximize2, Minimize2 } from 'lucide-react';
import { useExpansion } from './expansion';

export function ExpandButton({ id, name, className = '' }: { id: string; name: string; className?: string }) {
  const { expandedId, toggle } = useExpansion();
  const expanded = expandedId === id;
  return (
    <button
      type="button"
      className={`icon-button${className ? ` ${className}` : ''}`}
      aria-label={`${expanded ? 'Restaurar' : 'Expandir'} ${name}`}
      title={expanded ? 'Restaurar tamanho (Shift+Esc)' : 'Expandir no workspace'}
      onClick={() => toggle(id)}
    >
      {expanded ? <Minimize2 size={14} aria-hidden /> : <Maximize2 size={14} aria-hidden />}
    </button>
  );
}
