// "Comandos e atalhos": the chat's slash commands, then its keys.
import { X } from 'lucide-react';
import { CHAT_COMMANDS, CHAT_SHORTCUTS } from '../../../core/chat/chat_commands';

export function ChatHelp({ onClose }: { onClose: () => void }) {
  return (
    <section className="chat-help nodrag nopan nowheel" aria-label="Comandos e atalhos">
      <header>
        <strong>Comandos e atalhos</strong>
        <button type="button" className="icon-button" aria-label="Fechar" onClick={onClose}>
          <X size={13} aria-hidden />
        </button>
      </header>
      <dl>
        {CHAT_COMMANDS.map((command) => (
          <div key={command.name}>
            <dt>
              /{command.name}
              {command.hint && <span className="muted"> {command.hint}</span>}
            </dt>
            <dd>{command.description}</dd>
          </div>
        ))}
        {CHAT_SHORTCUTS.map(([key, description]) => (
          <div key={key}>
            <dt>
              <kbd>{key}</kbd>
            </dt>
            <dd>{description}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}
