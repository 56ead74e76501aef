// The global and the active workspace's instructions.
import { activeWorkspace, updateWorkspace } from '../../core/state/app_store';
import { useApp, useAppStore } from '../app_context';

export function InstructionsSection() {
  const store = useAppStore();
  const global = useApp((state) => state.global);
  const workspace = useApp(activeWorkspace);
  return (
    <section className="settings-section">
      <span className="eyebrow">Contexto compartilhado</span>
      <h1>Instruções e regras</h1>
      <p className="settings-subtitle">Monte as orientações que acompanharão o contexto das ligações manuais.</p>
      <label className="field">
        Instruções globais
        <textarea
          rows={7}
          placeholder="Ex.: valide os resultados antes de declarar a tarefa concluída."
          value={global}
          onChange={(event) => store.setState({ global: event.target.value })}
        />
      </label>
      <label className="field">
        Instruções do workspace · {workspace.name}
        <textarea
          rows={7}
          placeholder="Convenções e objetivos deste projeto."
          value={workspace.instructions}
          onChange={(event) => {
            const instructions = event.target.value;
            updateWorkspace(store, workspace.id, (current) => ({ ...current, instructions }));
          }}
        />
      </label>
      <p className="info-box">
        As regras entram no contexto manual. A aplicação automática e as restrições de ferramentas dependem dos próximos
        adaptadores.
      </p>
      <p className="saved-mark muted">Salvo automaticamente neste dispositivo</p>
    </section>
  );
}
