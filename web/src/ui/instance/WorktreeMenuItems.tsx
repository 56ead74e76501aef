// The options menu's pull-request and isolated-folder items of an agent instance.
import { useState } from 'react';
import { isShell } from '../../core/commands/bridge';
import type { Worktree } from './use_worktree';

interface Props {
  worktree: Worktree;
  // A folder is set and no turn runs.
  canOpenPr: boolean;
  // The instance has the worktree setting and its session is not open.
  canDiscard: boolean;
  onClose: () => void;
}

export function WorktreeMenuItems({ worktree, canOpenPr, canDiscard, onClose }: Props) {
  const [armed, setArmed] = useState(false);
  const { openPr } = worktree;
  const discard = () => {
    if (!armed) return setArmed(true);
    setArmed(false);
    onClose();
    void worktree.discard();
  };
  return (
    <>
      <button
        type="button"
        role="menuitem"
        title="Commita, envia o branch para o GitHub e abre ou atualiza o pull request"
        disabled={!isShell() || !canOpenPr}
        onClick={() => {
          onClose();
          worktree.openDialog();
        }}
      >
        {openPr ? `Enviar para o PR #${openPr.number}` : 'Abrir PR'}
      </button>
      {canDiscard && (
        <button
          type="button"
          role="menuitem"
          className="danger"
          title="Apaga a cópia isolada e o branch dela. O que já foi trazido para o seu branch continua."
          onClick={discard}
        >
          {armed ? 'Confirmar: descartar pasta isolada' : 'Descartar pasta isolada'}
        </button>
      )}
    </>
  );
}
