// The workspace assistant's chat ("Montar com IA") of the active workspace:
// the conversation, the tools it used, and the composer.
import { AlertTriangle, Check, Loader2, LogIn, X } from 'lucide-react';
import { useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import {
  assistant_chat_get,
  assistant_chat_subscribe,
  assistant_conversation_reset,
  assistant_message_send,
  assistant_turn_interrupt,
  type AssistantMessage,
} from '../../core/assistant/assistant_chat';
import { openAccounts } from '../../core/accounts/login_required';
import { toolLine } from '../../core/assistant/tool_labels';
import { isShell } from '../../core/commands/bridge';
import { errorText } from '../../core/error_text';
import { MarkdownText } from '../agent/MarkdownText';
import { useAppStore } from '../app_context';
import { isComposing } from '../common/enter_commits';

const EXAMPLES = [
  'Cria uma instância de dev do Claude ligada a um revisor do Codex',
  'Liga todas as instâncias a um PostgreSQL local, somente leitura',
  'O que tem neste workspace?',
];

interface Props {
  workspace: { id: string; name: string; cwd: string };
  home: string;
  onClose: () => void;
}

function ToolMessage({ message }: { message: Extract<AssistantMessage, { kind: 'tool' }> }) {
  const failed = message.done && message.error;
  const icon = !message.done ? (
    <Loader2 size={13} className="spin" aria-hidden />
  ) : failed ? (
    <AlertTriangle size={13} aria-hidden />
  ) : (
    <Check size={13} aria-hidden />
  );
  return (
    <li className={`assistant-tool${failed ? ' failed' : ''}`} title={message.text}>
      <span className="assistant-tool-line">
        {icon}
        {toolLine(message.name, message.input)}
      </span>
      {failed && message.text && <span className="assistant-tool-error">{message.text}</span>}
    </li>
  );
}

function LoginMessage() {
  const store = useAppStore();
  return (
    <li className="assistant-error">
      <LogIn size={13} aria-hidden /> O assistente usa o Claude Code da Conta padrão da CLI, que não está conectada a uma
      conta. Entre em Configurações › Contas e envie a mensagem de novo.{' '}
      <button type="button" className="btn-primary" onClick={() => openAccounts(store, 'claude')}>
        Abrir Contas
      </button>
    </li>
  );
}

function Message({ message }: { message: AssistantMessage }) {
  if (message.kind === 'tool') return <ToolMessage message={message} />;
  if (message.kind === 'login') return <LoginMessage />;
  if (message.kind === 'assistant')
    return (
      <li className="assistant-reply">
        <MarkdownText text={message.text} />
      </li>
    );
  return <li className={message.kind === 'user' ? 'assistant-user' : 'assistant-error'}>{message.text}</li>;
}

export function AssistantPanel({ workspace, home, onClose }: Props) {
  const store = useAppStore();
  const chat = useSyncExternalStore(assistant_chat_subscribe, () => assistant_chat_get(workspace.id));
  const [draft, setDraft] = useState('');
  const [failure, setFailure] = useState('');
  const list = useRef<HTMLOListElement>(null);
  const desktop = isShell();
  const working = chat.status === 'starting' || chat.status === 'busy';

  useEffect(() => {
    list.current?.lastElementChild?.scrollIntoView?.({ block: 'end' });
  }, [chat.messages]);

  const shown = (action: Promise<void>) => action.catch((error) => setFailure(errorText(error)));

  const send = (given: string) => {
    const text = given.trim();
    if (!text || working) return;
    setDraft('');
    setFailure('');
    // Claude Code's own /login needs its terminal: logins live in Contas.
    if (text.toLowerCase() === '/login') return openAccounts(store, 'claude');
    assistant_message_send(workspace.id, workspace.cwd || home, text).catch((error) => {
      setFailure(errorText(error));
      setDraft(given);
    });
  };

  const onKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (isComposing(event)) return;
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      send(draft);
    }
  };

  return (
    <aside className="assistant-panel nodrag nopan nowheel" aria-label="Assistente do workspace">
      <header className="assistant-header">
        <div>
          <span className="eyebrow">Assistente de {workspace.name}</span>
          <h2>Montar com IA</h2>
        </div>
        <div className="assistant-header-actions">
          <button
            type="button"
            className="btn-secondary"
            disabled={chat.messages.length === 0 && chat.status === 'off'}
            onClick={() => void shown(assistant_conversation_reset(workspace.id))}
          >
            Nova conversa
          </button>
          <button type="button" className="icon-button" aria-label="Fechar assistente" onClick={onClose}>
            <X size={16} aria-hidden />
          </button>
        </div>
      </header>
      <div className="assistant-messages">
        {chat.messages.length === 0 ? (
          <div className="assistant-empty">
            <p className="muted">Descreva a equipe que você quer e o assistente cria as instâncias, ligações e cards neste workspace.</p>
            {EXAMPLES.map((example) => (
              <button key={example} type="button" className="assistant-example" disabled={!desktop || working} onClick={() => send(example)}>
                {example}
              </button>
            ))}
            {!desktop && <p className="muted">O assistente está disponível no aplicativo desktop.</p>}
          </div>
        ) : (
          <ol ref={list} className="assistant-list">
            {chat.messages.map((message) => (
              <Message key={message.id} message={message} />
            ))}
          </ol>
        )}
        {working && (
          <p className="assistant-working">
            <Loader2 size={14} className="spin" aria-hidden />
            {chat.status === 'starting' ? 'Abrindo o assistente…' : 'Trabalhando…'}
          </p>
        )}
      </div>
      {failure && (
        <p className="assistant-failure" role="alert">
          {failure}
        </p>
      )}
      <div className="assistant-composer">
        <textarea
          rows={3}
          aria-label="Mensagem para o assistente"
          placeholder="Ex.: cria um dev do Claude conectado a um revisor do Codex, os dois ligados ao Postgres local…"
          disabled={!desktop}
          value={draft}
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={onKey}
        />
        {working ? (
          <button type="button" className="btn-secondary" onClick={() => void shown(assistant_turn_interrupt(workspace.id))}>
            Interromper
          </button>
        ) : (
          <button type="button" className="btn-primary" disabled={!desktop || !draft.trim()} onClick={() => send(draft)}>
            Enviar
          </button>
        )}
      </div>
    </aside>
  );
}
