// The node's offer, after a finished task, to open or update a pull request.
import { GitPullRequest, X } from 'lucide-react';
import { offerText } from '../../core/git/worktree_view';
import type { Worktree } from './use_worktree';

export function PrOffer({ worktree, idle }: { worktree: Worktree; idle: boolean }) {
  const { offer, openPr } = worktree;
  if (!offer) return null;
  return (
    <div className="terminal-notice info pr-offer" role="status">
      <GitPullRequest size={14} aria-hidden />
      <span className="notice-text">{offerText(openPr)}</span>
      <button type="button" className="btn-secondary" disabled={!idle} onClick={() => worktree.openDialog(offer)}>
        {openPr ? 'Enviar para o PR' : 'Abrir PR'}
      </button>
      <button type="button" className="icon-button" title="Agora não" aria-label="Dispensar PR" onClick={worktree.dropOffer}>
        <X size={12} aria-hidden />
      </button>
    </div>
  );
}
