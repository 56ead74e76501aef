// "Enviar para…": the card as a task to one of the workspace's agent instances.
import { useState } from 'react';
import { sendCard } from '../../core/board/card_send';
import { waitUntilIdle } from '../../core/agent/agent_waits';
import { agent_send } from '../../core/commands/agents';
import type { InstanceNode } from '../../core/model/types';
import { showToast } from '../../core/notifications/toasts';
import { runPageCommand } from '../../core/page/page_commands';
import { usePage } from '../app_context';
import { OptionPicker } from '../common/OptionPicker';

interface Props {
  card: { id: string; title: string; assignee: string };
  instances: InstanceNode[];
  // The task text from the card's fields as typed.
  taskText: () => string;
}

export function CardSendSection({ card, instances, taskText }: Props) {
  const page = usePage();
  const [target, setTarget] = useState(() => (instances.some((node) => node.id === card.assignee) ? card.assignee : (instances[0]?.id ?? '')));
  const [sending, setSending] = useState(false);
  const instance = instances.find((node) => node.id === target);

  const send = async () => {
    if (!instance) return;
    setSending(true);
    const text = taskText();
    const { sent, notice } = await sendCard(instance.data.name, {
      send: () => agent_send({ id: instance.id, text }, { board: card.id, display: `Quadro · ${card.title}` }),
      openSession: () => void runPageCommand(page, 'open-session', { instanceId: instance.id }),
      waitUntilIdle: () => waitUntilIdle(instance.id),
    });
    setSending(false);
    showToast(page.store, notice, sent ? 'info' : 'error');
  };

  return (
    <section className="board-modal-section" aria-label="Enviar para…">
      <h3>Enviar para…</h3>
      {instances.length === 0 ? (
        <p className="muted">Crie uma instância de agente primeiro.</p>
      ) : (
        <div className="board-send">
          <div className="field">
            <span className="label">Instância</span>
            <OptionPicker label="Instância" value={target} options={instances.map((node) => ({ value: node.id, label: node.data.name }))} onChange={setTarget} />
          </div>
          <button type="button" className="btn-primary" disabled={sending || !instance} onClick={() => void send()}>
            {sending ? 'Enviando…' : 'Enviar'}
          </button>
        </div>
      )}
    </section>
  );
}
