// The notice of a newer release: found by the periodic check, installed on
// request after the workspaces are saved, with the download's progress.
import { Download, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useStore } from 'zustand';
import { connectionState, isShell, offline, onConnectionChange } from '../../core/commands/bridge';
import { update_check, update_install } from '../../core/commands/app';
import { flushHeldEdits } from '../../core/model/pending_edits';
import { createUpdateNotice, updateBusy, updateShown, type UpdatePhase, type UpdateTimers } from '../../core/update/update_notice';
import { usePage } from '../app_context';

function phaseText(phase: UpdatePhase): string {
  switch (phase.kind) {
    case 'available':
      return 'O Kestrova salva seus workspaces e reinicia. Terminais e agentes em execução serão encerrados.';
    case 'downloading':
      return phase.percent === null ? 'Baixando atualização…' : `Baixando atualização · ${phase.percent}%`;
    case 'installing':
      return 'Instalando… o Kestrova vai reiniciar em instantes.';
    case 'failed':
      return `Não foi possível atualizar: ${phase.message}`;
  }
}

export function UpdateNotice({ timers }: { timers?: UpdateTimers }) {
  const { saveSnapshot } = usePage();
  const [notice] = useState(() =>
    createUpdateNotice({
      check: update_check,
      install: (onProgress) => update_install(onProgress).result,
      beforeInstall: () => {
        flushHeldEdits();
        return saveSnapshot();
      },
      disconnected: offline,
      comeBack: () => {
        // The new version serves on the same address: its page replaces this one.
        const stop = onConnectionChange(() => {
          if (connectionState() !== 'connected') return;
          stop();
          location.reload();
        });
      },
      timers,
    }),
  );
  useEffect(() => (isShell() ? notice.start() : undefined), [notice]);
  const state = useStore(notice.store);
  if (!updateShown(state)) return null;
  const { phase } = state;
  const busy = updateBusy(phase);

  return (
    <div className="update-notice" role="status">
      <Download size={18} aria-hidden className="update-icon" />
      <div className="update-text">
        <strong>Nova versão {state.update!.version} disponível</strong>
        <span>{phaseText(phase)}</span>
        {phase.kind === 'downloading' && (
          <div className="update-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={phase.percent ?? 0}>
            <span style={{ width: `${phase.percent ?? 0}%` }} />
          </div>
        )}
        {!busy && (
          <div className="update-actions">
            <button type="button" className="btn-secondary" onClick={notice.dismiss}>
              Depois
            </button>
            <button type="button" className="btn-primary" onClick={() => void notice.installNow()}>
              {phase.kind === 'failed' ? 'Tentar de novo' : 'Atualizar agora'}
            </button>
          </div>
        )}
      </div>
      {!busy && (
        <button type="button" className="icon-button" title="Fechar" aria-label="Fechar" onClick={notice.dismiss}>
          <X size={14} aria-hidden />
        </button>
      )}
    </div>
  );
}
