// The memory card on the canvas: the project, its pages and who reads or writes it.
import type { Node, NodeProps } from '@xyflow/react';
import { Brain } from 'lucide-react';
import { cardFooterText, cardStatusText } from '../../core/memory/memory_model';
import { NodeAnchors } from '../common/NodeAnchors';
import { useRemeasure } from '../cards/use_remeasure';

export interface MemoryNodeData extends Record<string, unknown> {
  project: string;
  // Unknown (null) while the server's answer is missing.
  pages: number | null;
  online: boolean;
  readers: number;
  writers: number;
}

export type MemoryFlowNode = Node<MemoryNodeData>;

export function MemoryNode({ id, data, selected }: NodeProps<MemoryFlowNode>) {
  const { project, pages, online, readers, writers } = data;
  // A node object built before the card's first measurement and handed over
  // after it leaves the card without its anchors, and then without edges.
  useRemeasure(id, data);
  return (
    <>
      <NodeAnchors />
      <article className={`memory-card${selected ? ' selected' : ''}`} aria-label={`Memória ${project}`}>
        <header>
          <Brain size={16} aria-hidden />
          <strong>Memória</strong>
          <span className="memory-project" title={project}>
            {project}
          </span>
        </header>
        <p className={online ? undefined : 'memory-offline'}>{cardStatusText(online, pages)}</p>
        <footer>{cardFooterText(readers, writers)}</footer>
      </article>
    </>
  );
}
